// Which materials say they take a tint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"

namespace {

struct Case {
  const char* what;
  std::vector<CountedPtr<MaterialParameter>> parameters;
  bool allowed;
};

// Both name and kind have to match: a number called MaterialColor is refused, and so is a vector
// called SkinTone. The search covers the whole list, because in the accepted cases the vector
// comes second, once after a number and once after an empty slot.
TEST(MaterialColorQuery, OnlyAVectorNamedMaterialColorAllowsATint) {
  auto vector = [](const char* name) {
    return CountedPtr<MaterialParameter>::adopt(new MemoryVectorParameter(name, Vector4D()));
  };
  auto number = [](const char* name) {
    return CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter(name, 0.0f));
  };
  const std::vector<Case> cases = {
      {"none", {}, false},
      {"a vector", {number("Gloss"), vector("MaterialColor")}, true},
      {"a number of that name", {number("MaterialColor")}, false},
      {"another vector", {vector("SkinTone")}, false},
      {"a null slot before it", {CountedPtr<MaterialParameter>(), vector("MaterialColor")}, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own material, and the shader name plays no part in the expected answer.
    CountedPtr<MemoryMaterial> material = MemoryMaterial::make("shader", c.parameters);
    EXPECT_EQ(material->allows_material_color(), c.allowed) << c.what;
  }
}

}  // namespace
