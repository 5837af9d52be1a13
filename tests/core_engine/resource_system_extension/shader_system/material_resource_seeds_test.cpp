// The MATERIAL resource fuzz target's seeds, made here from the forms the
// other tests use. Run with ORV_WRITE_SEEDS set to write them again.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "tests/core_engine/resource_system_extension/shader_system/material_test_world.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/seed_corpus_check.h"
#include "tests/support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fuzz input: the form byte, then the content.
Bytes seed(uint8_t form, const Bytes& body) {
  // The braces make a one-element vector holding the form byte, not a vector of that many bytes.
  // seed(1, 24 zeros) is therefore 25 bytes long, starting with 1.
  Bytes out = {form};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes packed(const DynamicDataStruct& record) {
  Bytes out;
  record.pack(out);
  return out;
}

// The keys are the names the corpus check uses. Form 0 goes with a packed resource record, form 1
// with a snapshot block and form 2 with a packed material_info record that has no resource around
// it.
std::map<std::string, Bytes> seeds() {
  std::map<std::string, Bytes> out;
  // Gives three texture properties: DiffuseMap 12, DetailMap 20 and DiffuseMap again with 0, so a
  // repeated name and a zero id are both in the seed.
  const DynamicDataStruct info = material_test::material_info("material.mixed", {12, 20, 0});
  DynamicDataStruct record;
  record.set_dynamic_data_struct_var("material_info", &info);
  out["record_textures"] = seed(0, packed(record));
  out["nested_info"] = seed(2, packed(info));
  DynamicDataStruct other;
  other.set_int_var("something_else", 1);
  out["record_without_info"] = seed(0, packed(other));

  // One parameter of each kind that pack_material writes: float, vector, int and texture.
  auto live = MemoryMaterial::make(
      "material.mixed",
      {CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("Gloss", 0.5f)),
       CountedPtr<MaterialParameter>::adopt(
           new MemoryVectorParameter("MaterialColor", Vector4D(1, 0, 0, 1))),
       CountedPtr<MaterialParameter>::adopt(new MemoryIntParameter("Mode", 2)),
       CountedPtr<MaterialParameter>::adopt(new MemoryTextureParameter("DiffuseMap", 13))});
  live->name = "painted";
  out["written"] =
      seed(0, packed(*ResourceMaterial::pack_material(CountedPtr<IMaterial>(live.get()))));

  out["snapshot_textures"] = seed(1, material_test::snapshot_block({12, 99}));
  // Long enough to be read as a block, but without a single entry in it.
  out["snapshot_zeros"] = seed(1, Bytes(24, 0));
  return out;
}

TEST(MaterialResourceSeeds, CorpusMatchesTheWriters) {
  expect_seeds_match_writer(std::filesystem::path(ORV_MATERIAL_FUZZ_DIR) / "corpus", seeds());
}

}  // namespace
