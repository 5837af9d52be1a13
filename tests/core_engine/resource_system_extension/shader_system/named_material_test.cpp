// Materials by shader name on the recording back end: the material name
// table, aliases, and the materials the manager makes.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "tests/core_engine/resource_system_extension/shader_system/material_test_world.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_fixture.h"
#include "tests/support/memory_material.h"

namespace {

// Notes every material on_material_ready is given.
class CountingReadyManager : public ShaderManager {
 public:
  // A set ignores repeats, so the tests learn which materials were announced but not how often.
  explicit CountingReadyManager(std::set<IMaterial*>& seen) : ready(seen) {}
  void on_material_ready(IMaterial* material) override { ready.insert(material); }
  std::set<IMaterial*>& ready;
};

// Starts a manager that records announced materials, on a renderer that offers the named shaders.
// Each test calls start() itself.
class NamedMaterials : public ShaderManagerFixture {
 protected:
  void SetUp() override {
    ShaderManagerFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // lines below would go on with a half-built world.
    if (HasFatalFailure()) return;
    material_test::use_named_shaders(*recording);
    // Has to be registered before start(), so that the manager started there is the recording one.
    world.manager->register_entity_type(
        "shader_manager", [this] { return std::make_unique<CountingReadyManager>(ready); });
  }
  // The name table's entries for `id`.
  std::set<std::string> names_of(ShaderManager& manager, int32_t id) {
    // Reverses the table, which maps names to renderer ids: several names may share one id.
    std::set<std::string> names;
    for (const auto& [name, entry] : manager.get_material_name_table()) {
      if (entry == id) names.insert(name);
    }
    return names;
  }

  std::set<IMaterial*> ready;
};

TEST_F(NamedMaterials, NamesFindTheirMaterialAndAliasesMakeNewOnes) {
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  CountedPtr<IMaterial> flat = manager->create_material("material.flat");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->get_shader_name(), "material.flat");
  EXPECT_EQ(flat->get_name(), "material.flat");
  // Asking by the real shader name finds the table's entry and returns the same material.
  EXPECT_EQ(manager->create_material("material.flat").get(), flat.get());

  // The alias resolves to material.basic, but the alias itself is not filed in the table, so each
  // request by it makes a new material.
  CountedPtr<IMaterial> first = manager->create_material("default");
  CountedPtr<IMaterial> second = manager->create_material("default");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->get_shader_name(), "material.basic");
  EXPECT_EQ(second->get_shader_name(), "material.basic");
  // The table names the resolved name only, and the newest material.
  const auto& table = manager->get_material_name_table();
  EXPECT_EQ(table.count("default"), 0u);
  ASSERT_EQ(table.count("material.basic"), 1u);
  // Both materials were filed under material.basic, and the second replaced the first. The first
  // stays usable through its handle and was announced as well.
  EXPECT_EQ(recording->registered_materials.at(table.at("material.basic")).get(), second.get());
  EXPECT_EQ(manager->create_material("material.basic").get(), second.get());

  EXPECT_EQ(ready, (std::set<IMaterial*>{flat.get(), first.get(), second.get()}));
}

TEST_F(NamedMaterials, MaterialNamesShareAnIdThatAShaderNameThenTakesOver) {
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  // The renderer answers one id for every material.
  recording->fixed_material_id = 3;
  CountedPtr<IMaterial> flat = manager->create_material("material.flat");
  // Filed under its material name m1 and not under its shader's name, so the table has no
  // material.basic entry yet.
  CountedPtr<IMaterial> m1 = manager->get_material_for_shader("m1", "default");
  ASSERT_TRUE(flat && m1);
  EXPECT_EQ(m1->get_name(), "m1");
  EXPECT_EQ(m1->get_shader_name(), "material.basic");
  EXPECT_EQ(names_of(*manager, 3), (std::set<std::string>{"material.flat", "m1"}));
  // Found by its material name: the renderer's material of the id.
  EXPECT_EQ(manager->get_material_for_shader("m1", "material.flat").get(), m1.get());

  // No entry has this name, so a new material is made and again gets id 3. Filing it under a
  // shader name removes the other names of that id, material.flat and m1.
  CountedPtr<IMaterial> basic = manager->create_material("material.basic");
  ASSERT_TRUE(basic);
  EXPECT_EQ(names_of(*manager, 3), (std::set<std::string>{"material.basic"}));
  EXPECT_EQ(ready.count(basic.get()), 1u);
}

TEST_F(NamedMaterials, MissingShaderOrFailedInitialisationGivesNone) {
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  // Three ways to ask for a material of a shader that cannot be found, and each gives an empty
  // pointer.
  EXPECT_FALSE(manager->create_material("material.missing"));
  EXPECT_FALSE(manager->get_material_for_shader("m2", "material.missing"));
  EXPECT_FALSE(manager->create_material_ex("material.missing", 0, false));

  // From here on the shader is found, but the material made for it fails to initialise.
  recording->material_factory = [](IShader*) {
    auto made = CountedPtr<MemoryMaterial>::adopt(new MemoryMaterial({}, {}));
    made->fail_initialize = true;
    // The local handle gives up its reference on return, so the result takes one of its own.
    return CountedPtr<IMaterial>(made.get());
  };
  EXPECT_FALSE(manager->create_material("material.flat"));
  EXPECT_FALSE(manager->get_material_for_shader("m3", "material.flat"));
  EXPECT_FALSE(manager->create_texture_material(0));
  // Neither kind of failure may leave a name, a registered material or a notice behind.
  EXPECT_TRUE(manager->get_material_name_table().empty());
  EXPECT_TRUE(recording->registered_materials.empty());
  EXPECT_TRUE(ready.empty());
}

}  // namespace
