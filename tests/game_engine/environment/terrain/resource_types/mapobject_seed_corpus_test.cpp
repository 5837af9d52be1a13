/*
 * Builds a small set of named byte strings and passes it, together with the seed directory, to the
 * shared check that compares or writes seed files. Each string comes from filling a
 * DynamicDataStruct in code and packing it, so the expected bytes follow the record writer and the
 * sample record. A change to either one shows up here as a difference from the stored seeds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/game_engine/environment/terrain/types/mapobject_records.h"
#include "tests/support/seed_corpus_check.h"
#include "tests/support/test_paths.h"

namespace {

using mapobject_records::resource_record;
using mapobject_records::sample_mapobject;

std::vector<uint8_t> packed(const DynamicDataStruct& record) {
  std::vector<uint8_t> bytes;
  record.pack(bytes);
  return bytes;
}

// The seeds of fuzz/mapobject_record: the sample record whole and cut,
// values of the wrong types, repeated names and a damaged light.
std::map<std::string, std::vector<uint8_t>> seeds() {
  std::map<std::string, std::vector<uint8_t>> out;
  const std::vector<uint8_t> sample = packed(resource_record(sample_mapobject()));
  out["sample"] = sample;
  // Integer division rounds down, so a sample of 101 bytes would leave the first 50. The cut takes
  // no account of where fields begin or end.
  out["sample_cut"] = std::vector<uint8_t>(sample.begin(), sample.begin() + sample.size() / 2);

  DynamicDataStruct other;
  other.set_int_var("mapobject", 3);
  out["mapobject_not_a_record"] = packed(other);

  DynamicDataStruct odd;
  std::vector<DynamicDataStruct> meshes(3);
  meshes[0].set_str_var("resource_id", "501");
  meshes[0].set_int_var("matrix", 4);
  // Meshes 1 and 2 name different resources, 7 and 8, but share part id 3, which gives a part
  // lookup two candidates.
  meshes[1].set_int_var("resource_id", 7);
  meshes[1].set_int_var("part_id", 3);
  meshes[2].set_int_var("resource_id", 8);
  meshes[2].set_int_var("part_id", 3);
  odd.set_dynamic_data_struct_array_var("mesh_data", &meshes);
  std::vector<DynamicDataStruct> lights(2);
  // An array of single bytes, so sizeof gives the byte count, 3.
  const uint8_t cut[] = {3, 0, 0};
  lights[0].set_data_var("light_data", cut, sizeof cut);
  lights[0].set_str_var("name", "twice");
  lights[1].set_str_var("name", "twice");
  lights[1].set_str_var("matrix", "not a matrix");
  odd.set_dynamic_data_struct_array_var("lights", &lights);
  std::vector<DynamicDataStruct> cameras(1);
  cameras[0].set_str_var("data", "text");
  odd.set_dynamic_data_struct_array_var("cameras", &cameras);
  odd.set_int_var("emitters", 1);
  DynamicDataStruct properties;
  DynamicDataStruct per_mesh;
  per_mesh.set_int_var("lit", 1);
  DynamicDataStruct mesh_properties;
  mesh_properties.set_dynamic_data_struct_var(1, &per_mesh);
  // Key 1 holds a record and key 2 a plain integer, so a reader walking the numbered entries meets
  // both kinds.
  mesh_properties.set_int_var(2, 5);
  properties.set_dynamic_data_struct_var("mesh_properties", &mesh_properties);
  odd.set_dynamic_data_struct_var("properties", &properties);
  out["wrong_types_and_repeats"] = packed(resource_record(odd));
  return out;
}

// Compares the committed seeds with the writer; ORV_WRITE_SEEDS=1 writes
// them instead.
TEST(MapobjectSeedCorpus, MatchesTheTestWriter) {
  expect_seeds_match_writer(ORV_MAPOBJECT_SEED_DIR, seeds());
}

}  // namespace
