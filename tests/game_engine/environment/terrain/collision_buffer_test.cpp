// The collision data of a batch of map objects: packed counts and lengths
// in a zlib stream, as the region writer's tools store it, read object by
// object; streams that run short, keep bytes nobody reads or are cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/collision_buffer.h"
#include "tests/support/recording_logger.h"

namespace Terrain {
namespace collision_buffer_test {

using Blobs = std::vector<std::vector<uint8_t>>;

// Per object: its count, then each blob's length and bytes.
DynamicBuffer plain(const std::vector<Blobs>& objects) {
  DynamicBuffer out;
  for (const Blobs& blobs : objects) {
    out.write_packed_uint(static_cast<uint32_t>(blobs.size()));
    for (const std::vector<uint8_t>& blob : blobs) {
      out.write_packed_uint(static_cast<uint32_t>(blob.size()));
      if (!blob.empty()) out.append_bytes(blob.data(), blob.size());
    }
  }
  return out;
}

std::vector<uint8_t> zlib(const DynamicBuffer& bytes) {
  Compressor stream(bytes.data, bytes.size, 0);
  return std::vector<uint8_t>(stream.output.data, stream.output.data + stream.output.size);
}

TEST(CollisionBufferTest, ObjectsTakeTheirEntriesInOrder) {
  RecordingLogger logger;
  const std::vector<uint8_t> big(300, 0x5A);
  const std::vector<Blobs> objects = {{{1, 2, 3}, {}}, {}, {big}};
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int readable;  // objects read whole
    bool corrupted;
  };
  DynamicBuffer extra = plain(objects);
  const uint8_t tail[2] = {9, 9};
  extra.append_bytes(tail, 2);
  DynamicBuffer lying;
  lying.write_packed_uint(50);
  lying.write_packed_uint(1);
  lying.append_bytes(tail, 1);
  DynamicBuffer long_blob;
  long_blob.write_packed_uint(1);
  long_blob.write_packed_uint(400);
  long_blob.append_bytes(big.data(), big.size());
  std::vector<uint8_t> cut = zlib(plain(objects));
  cut.resize(cut.size() - 4);
  const Case cases[] = {
      {"whole", zlib(plain(objects)), 3, false},
      {"bytes left over", zlib(extra), 3, true},
      {"count past the data", zlib(lying), 0, true},
      {"blob past the data", zlib(long_blob), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionBuffer buffer;
    ASSERT_TRUE(buffer.decompress(c.stream));
    std::vector<Blobs> got(3);
    int whole = 0;
    for (Blobs& blobs : got) whole += buffer.read_entries(blobs) ? 1 : 0;
    EXPECT_EQ(whole, c.readable);
    if (c.readable == 3) EXPECT_EQ(got, objects);
    EXPECT_EQ(buffer.is_corrupted(), c.corrupted);
    logger.take();
    EXPECT_EQ(buffer.report(), c.corrupted);
    EXPECT_FALSE(buffer.report());
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), c.corrupted ? 1u : 0u);
    if (c.corrupted) {
      EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
      EXPECT_EQ(calls[0].module, "");
      EXPECT_EQ(calls[0].message, CollisionBuffer::kCorrupted);
    }
  }
  // A cut stream gives no buffer at all.
  CollisionBuffer none;
  EXPECT_FALSE(none.decompress(cut));
  EXPECT_FALSE(none.is_present());
  Blobs blobs;
  EXPECT_FALSE(none.read_entries(blobs));
  EXPECT_FALSE(none.report());
}

}  // namespace collision_buffer_test
}  // namespace Terrain
