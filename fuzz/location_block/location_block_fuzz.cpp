#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game_engine/core/location_block.h"
#include "game_engine/core/location_info.h"

// Input: a position block as the server sends it. Every record handed over
// lies wholly inside the block and reads back through every accessor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t offset = 0;
  uint32_t sink = 0;
  const size_t records = walk_location_block(data, size, [&](const LocationInfo& info) {
    const uint32_t body = info.size();
    if (body == 0 || body > LocationInfo::kMaxBodySize) std::abort();
    if (offset + 1 + body > size || data[offset] != static_cast<uint8_t>(info.kind())) {
      std::abort();
    }
    if (std::memcmp(info.body(), data + offset + 1, body) != 0) std::abort();
    offset += 1 + body;
    float values[5] = {info.rot_y(), info.position().x, info.position().y, info.position().z,
                       info.speed()};
    uint32_t bits[5];
    std::memcpy(bits, values, sizeof bits);
    for (uint32_t b : bits) sink ^= b;
    sink += info.doid() + info.flags() + info.timestamp();
  });
  if (records > size) std::abort();
  volatile uint32_t keep = sink;
  (void)keep;
  return 0;
}
