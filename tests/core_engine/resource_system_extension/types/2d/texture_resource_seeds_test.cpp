// The texture resource fuzz target's seeds, made here from the stored forms
// the other tests use. Run with ORV_WRITE_SEEDS set to write them again.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/support/seed_corpus_check.h"
#include "tests/support/test_paths.h"

namespace {

using namespace texture_forms;

// The fuzz input: the storage type byte (bit 2: a buffer that does not own
// its bytes), then the content.
Bytes seed(uint8_t first, const Bytes& body) {
  // For example, first = 5 is storage type 1 with bit 2 set.
  Bytes out = {first};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A failed pack gives an empty body, which leaves a seed of one byte that the size check in the
// test then reports.
Bytes packed_form(const Texture& texture) {
  std::unique_ptr<DynamicBuffer> b = ResourceTexture::pack_frames(texture);
  return b ? bytes_of(*b) : Bytes();
}

// With data, num_frames says 3 but only "data" and "data_2" are set, so the middle frame has no
// variable of its own. Without data, the record carries just a name.
Bytes record(bool with_data) {
  DynamicDataStruct r;
  const Bytes first = png(4, 4, 1);
  const Bytes third = png(4, 4, 3);
  if (with_data) {
    r.set_data_var("data", first.data(), static_cast<int32_t>(first.size()));
    r.set_data_var("data_2", third.data(), static_cast<int32_t>(third.size()));
    r.set_int_var("num_frames", 3);
    r.set_int_var("width", 4);
    r.set_int_var("height", 4);
    r.set_int_var("format", TF_RGBA);
    r.set_int_var("mipmaps_mode", MIPMAPS_GENERATE);
  }
  r.set_str_var("name", "banner");
  std::vector<uint8_t> out;
  r.pack(out);
  return out;
}

// Keys name the seeds, so renaming one changes what the corpus is compared with.
std::map<std::string, Bytes> seeds() {
  std::map<std::string, Bytes> out;
  for (const auto& [name, body] : valid_bodies()) out[name] = seed(1, body);

  const Bytes two_frames = packed_form(*two_frame_dxt5(16, 1));
  out["v4_two_dxt5"] = seed(1, two_frames);
  // The same body as above, with only the ownership bit added: 1 + 4 = 5.
  out["v4_two_dxt5_wrapped"] = seed(5, two_frames);
  out["storage_type_2"] = seed(2, two_frames);

  std::vector<uint8_t> block = DdsTestImage::dxt1(8, 8, 1, true).bytes();
  CSPTexture cube = dds_test::make_texture();
  cube->set_size(8, 8);
  cube->get_header()->format = TF_DXT1;
  // If the frame is refused, no v4_cube entry is made at all, instead of an empty one.
  if (cube->set_frame(block.data(), static_cast<uint32_t>(block.size()), 0, 0, false)) {
    out["v4_cube"] = seed(1, packed_form(*cube));
  }

  // An 8 × 8 base of 64 bytes, then 4, 2 and 1 at one 16-byte block each. RawForm counts the
  // levels as 4 - 1 = 3, one more than the v2 seed has.
  RawForm levels;
  levels.header = dxt5_header(8, MIPMAPS_GENERATE);
  levels.frames = {{pattern(64, 1), pattern(16, 2), pattern(16, 3), pattern(16, 4)}};
  out["v2_three_levels"] = seed(1, levels.bytes());

  PngForm cut;
  const Bytes good = png(4, 4, 1);
  // A whole frame comes first, so the reader has already decoded one when it meets the cut one.
  cut.frames = {good, Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))};
  out["v0_cut_png"] = seed(1, cut.bytes());

  DdsForm huge;
  // The count is overridden while `frames` stays empty; ten bytes follow it, far fewer than so
  // many frames need.
  huge.count = DynamicBuffer::MAX_PACKED_UINT;
  Bytes huge_body = huge.bytes();
  huge_body.insert(huge_body.end(), 10, 0x04);
  out["v4_huge_count"] = seed(1, huge_body);

  out["record_frames"] = seed(0, record(true));
  out["record_no_data"] = seed(0, record(false));
  return out;
}

TEST(TextureResourceSeeds, MatchTheTestsWriters) {
  const std::map<std::string, Bytes> made = seeds();
  for (const auto& [name, bytes] : made) {
    SCOPED_TRACE(name);
    // One byte is the storage type alone, so anything longer has a body.
    ASSERT_GT(bytes.size(), 1u);
  }
  expect_seeds_match_writer(std::filesystem::path(ORV_TEXTURE_FUZZ_DIR) / "corpus", made);
}

}  // namespace
