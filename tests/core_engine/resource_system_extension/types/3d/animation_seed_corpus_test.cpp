/*
 * Builds named inputs for the animation reader and compares them with the seed directory. Two
 * clips are turned into raw, blob and record payloads by the test's own writers, and each payload
 * gets a leading form byte. Some inputs are deliberately cut or inconsistent.
 */
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/core_engine/resource_system_extension/types/3d/animation_test_clips.h"
#include "tests/support/seed_corpus_check.h"
#include "tests/support/test_paths.h"

namespace {

using animation_test::fuzz_input;

// The seeds of fuzz/animation_resource: the sample clip in every form, the
// record variants, a cut blob and a lying count.
std::map<std::string, std::string> seeds() {
  using namespace animation_test;
  CountedPtr<Animation> clip = sample_clip();
  const std::string raw = raw_bytes_of(*clip, 1);
  const std::string blob = blob_of(*clip, 0);
  std::map<std::string, std::string> out;
  out["raw_version_1"] = fuzz_input(FUZZ_RAW, raw);
  out["raw_version_0"] = fuzz_input(FUZZ_RAW, raw_bytes_of(*clip, 0));
  out["raw_cut"] = fuzz_input(FUZZ_RAW, raw.substr(0, raw.size() / 2));
  out["blob"] = fuzz_input(FUZZ_BLOB, blob);
  out["compressed_blob"] = fuzz_input(FUZZ_COMPRESSED_BLOB, blob);
  out["inflated_blob"] = fuzz_input(FUZZ_INFLATE, zlib(blob));
  out["empty"] = fuzz_input(FUZZ_RAW, raw_bytes_of(Animation(), 1));

  // Fields follow the raw layout: version, three floats, loops, channel count. They take at most 1
  // + 12 + 1 + 4 = 18 bytes, and resize sets the total to 20, so only a few zero bytes stand
  // behind the huge count.
  BlobWriter lying;
  lying.pu(1);
  for (int i = 0; i < 3; ++i) lying.f32(1);
  lying.pu(0);
  lying.pu(DynamicBuffer::MAX_PACKED_UINT);
  lying.bytes.resize(20, '\0');
  out["lying_channel_count"] = fuzz_input(FUZZ_RAW, lying.bytes);

  // Each channel here has three rotation keys but two position keys, so the two arrays of a record
  // differ in length.
  CountedPtr<Animation> uneven = uneven_clip();
  DynamicDataStruct record;
  set_record(record, *uneven);
  out["record"] = fuzz_input(FUZZ_RECORD, packed_record(record));
  DynamicDataStruct no_blend;
  set_record(no_blend, *uneven, false);
  out["record_no_blend_time"] = fuzz_input(FUZZ_RECORD, packed_record(no_blend));
  DynamicDataStruct no_channels;
  set_record(no_channels, *uneven, true, false);
  out["record_no_channels"] = fuzz_input(FUZZ_RECORD, packed_record(no_channels));
  return out;
}

// Compares the committed seeds with the writer; ORV_WRITE_SEEDS=1 writes
// them instead.
TEST(AnimationSeedCorpus, MatchesTheTestWriter) {
  expect_seeds_match_writer(ORV_ANIMATION_SEED_DIR, seeds());
}

}  // namespace
