/*
 * Builds the seed inputs for fuzzing the world map record and checks that the committed seed files
 * still match them. Each seed starts as a DynamicDataStruct, either the complete record with
 * something changed or an odd one made from nothing, and is packed into bytes under the name of
 * its seed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/support/seed_corpus_check.h"
#include "tests/support/test_paths.h"

namespace {

std::vector<uint8_t> packed_record(const DynamicDataStruct& record) {
  std::vector<uint8_t> bytes;
  record.pack(bytes);
  return bytes;
}

// The complete record the other seeds start from. Its six region ids fit the 3 x 2 counts, so a
// seed that changes one side alone makes the two disagree.
DynamicDataStruct world_map_record() {
  DynamicDataStruct r;
  r.set_int_var("global_cell_size", 2);
  r.set_int_var("global_region_width", 64);
  r.set_int_var("global_region_depth", 128);
  r.set_int_var("region_count_x", 3);
  r.set_int_var("region_count_z", 2);
  r.set_int_var("water_level", 12);
  r.set_int_var("normals_id", 41);
  r.set_int_var("colormap_id", 42);
  const std::vector<int32_t> regions{10, 11, 12, 13, 14, 15};
  r.set_int_array_var("region_resource_id", &regions);
  const std::vector<int32_t> textures{5, 6, 7};
  r.set_int_array_var("texture_resource_ids", &textures);
  return r;
}

// The seeds of fuzz/worldmap_record: a whole world map, one whose id list
// is short, one whose counts are far too large, and values of the wrong
// kinds.
std::map<std::string, std::vector<uint8_t>> seeds() {
  std::map<std::string, std::vector<uint8_t>> out;
  out["world_map"] = packed_record(world_map_record());
  DynamicDataStruct short_list = world_map_record();
  // Four ids for six regions: the entries for (1, 1) and (2, 1) are missing.
  const std::vector<int32_t> four{10, 11, 12, 13};
  short_list.set_int_array_var("region_resource_id", &four);
  out["short_list"] = packed_record(short_list);
  DynamicDataStruct huge = world_map_record();
  // The product of the counts is 2^60, far beyond 32 bits, while the list still holds six ids.
  huge.set_int_var("region_count_x", 1 << 30);
  huge.set_int_var("region_count_z", 1 << 30);
  out["huge_counts"] = packed_record(huge);
  DynamicDataStruct odd;
  odd.set_str_var("region_count_x", "3");
  // Negative and far outside the range of an int32_t, so a plain cast would be undefined.
  odd.set_double_var("region_count_z", -1e30);
  odd.set_float_var("global_region_depth", 64.5f);
  odd.set_str_var("region_resource_id", "10");
  odd.set_int_var("texture_resource_ids", 4);
  out["wrong_kinds"] = packed_record(odd);
  return out;
}

// Compares the committed seeds with the writer; ORV_WRITE_SEEDS=1 writes
// them instead.
TEST(WorldMapSeedCorpus, MatchesTheTestWriter) {
  expect_seeds_match_writer(ORV_WORLDMAP_SEED_DIR, seeds());
}

}  // namespace
