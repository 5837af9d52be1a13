// The shader manager on the recording back end: shader names by shader
// model, its life as an entity and the renderer's material loader, and the
// registry of shaders by name.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/entity_system/counting_poster.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_fixture.h"
#include "tests/core_engine/resource_system_extension/shader_system/zip_files.h"

namespace {

// Notes what the renderer's material loader is when the standard
// materials are made.
class StandardMaterialsProbe : public RecordingRenderizer {
 public:
  // The base call keeps the call in the recording. A null loader noted here would mean that the
  // manager registered itself too late for the materials to load.
  void create_standard_materials() override {
    RecordingRenderizer::create_standard_materials();
    loader_seen = material_loader;
  }
  IMaterialLoader* loader_seen = nullptr;
};

// Counts the renderer's clear_materials calls in a counter that outlives it.
class CountingShaderManager : public ShaderManager {
 public:
  // Only a reference is kept, so the counter must outlive the manager; the tests stop the entity
  // before their local counter ends.
  explicit CountingShaderManager(int& counter) : clears(counter) {}
  // Counts in place of the real clearing, which does not run for this class.
  void clear_materials() override { ++clears; }
  int& clears;
};

// Adds helpers that write description files and look at the recorded calls and at the renderer's
// shaders.
class ShaderManagerTest : public ShaderManagerFixture {
 protected:
  // A shader description file in the working folder.
  void write_shader(const std::string& name) {
    std::filesystem::create_directories(path("shaders/glsl"));
    // One empty technique is enough, since the memory shaders load when the file is there.
    std::ofstream(path("shaders/glsl/" + name + ".gl")) << "technique main\n{\n}\n";
  }
  // Counts since the last clear_calls(), so a test clears the record before the part it measures.
  size_t count_calls(const std::string& name) { return recording->call_names({name}).size(); }
  std::string name_of(int32_t id) {
    CountedPtr<IShader> shader = renderer->get_shader(id);
    return shader ? shader->get_name() : "<none>";
  }
};

// Each case constructs its own manager after setting the level, because the alias table is filled
// in the constructor.
TEST_F(ShaderManagerTest, LegacyNamesResolveByTheShaderModelReadAtConstruction) {
  struct Case {
    int32_t level;
    const char* name;
    const char* resolved;
  };
  // The levels do not form a rising scale. For the first name, level 0 gives the plain color mask,
  // level 2 the grey one, and levels 1, 3 and 4 the grey specular one.
  std::vector<Case> cases = {
      {2, "specular_with_color_mask_grey", "material.color_mask_grey"},
      {0, "specular_with_color_mask_grey", "material.color_mask"},
      {3, "specular_with_color_mask_grey", "material.color_mask_grey_specular"},
      {1, "specular_with_color_mask_grey", "material.color_mask_grey_specular"},
      {4, "specular_with_color_mask_grey", "material.color_mask_grey_specular"},
      {2, "specular_with_scissor", "material.basic_at"},
      {0, "specular_with_scissor", "material.basic_specular_at"},
      {4, "specular_with_scissor", "material.basic_specular_at"},
      {2, "specular_with_scissor_and_color_mask_grey_two_sided", "material.color_mask_grey_at_ts"},
      {0, "diffuse_with_color_mask_grey", "material.color_mask"},
      {3, "environment_mapping_with_color_mask", "material.color_mask_specular"},
  };
  // These names resolve alike at every level: two aliases and two real names, which come back
  // unchanged. Five levels with four names add 20 cases to the 11 above.
  for (int32_t level : {0, 1, 2, 3, 4}) {
    cases.push_back({level, "water", "water_simple"});
    cases.push_back({level, "default", "material.basic"});
    cases.push_back({level, "material.basic", "material.basic"});
    cases.push_back({level, "material.color_mask_grey", "material.color_mask_grey"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + c.name);
    recording->shader_model = c.level;
    // Never initialized, since only names are asked for. It ends with each round, so the next one
    // is again the sole manager.
    ShaderManager manager;
    EXPECT_EQ(manager.get_alias_table().size(), 21u);
    EXPECT_EQ(manager.resolve_alias(c.name), c.resolved);
    // Changing the level later changes nothing: the table is filled once.
    recording->shader_model = c.level == 2 ? 0 : 2;
    std::string name = c.name;
    manager.has_shader_loaded(name);
    EXPECT_EQ(name, c.resolved);
    // Both queries overwrite the name with the resolved one, so the alias is put back before the
    // second.
    name = c.name;
    manager.resolve_shader_name(name);
    EXPECT_EQ(name, c.resolved);
  }
}

// has_shader_loaded asks only the table of loaded shaders, while resolve_shader_name also accepts
// a file. The name is reset before each query because the call rewrites it.
TEST_F(ShaderManagerTest, NameQueriesAnswerFromTheTableThenFromTheShaderFolder) {
  ShaderManager* manager = start(2);
  ASSERT_NE(manager, nullptr);
  use_file_shaders();
  std::string name = "default";
  EXPECT_FALSE(manager->has_shader_loaded(name));
  name = "default";
  EXPECT_FALSE(manager->resolve_shader_name(name));
  EXPECT_EQ(name, "material.basic");

  // resolve_shader_name looks for "shaders/" + name + ".gl" in the file system.
  std::filesystem::create_directories(path("shaders"));
  std::ofstream(path("shaders/material.basic.gl")) << "x";
  name = "default";
  EXPECT_TRUE(manager->resolve_shader_name(name));
  name = "default";
  // The file makes the name resolvable, but nothing has been loaded yet.
  EXPECT_FALSE(manager->has_shader_loaded(name));

  // This goes into "shaders/glsl", where loading looks, not into "shaders", where
  // resolve_shader_name looks.
  write_shader("material.basic");
  ASSERT_TRUE(manager->get_shader("default"));
  name = "default";
  EXPECT_TRUE(manager->has_shader_loaded(name));
  EXPECT_EQ(name, "material.basic");
  // With the file gone, the last answer can only come from the table.
  std::filesystem::remove(path("shaders/material.basic.gl"));
  name = "default";
  EXPECT_TRUE(manager->resolve_shader_name(name));
}

// create_shader files the shader under the key given by the caller, get_shader under the shader's
// own name. The same file can therefore be loaded twice.
TEST_F(ShaderManagerTest, CreateShaderRegistersUnderTheKeyAndGetShaderUnderTheName) {
  write_shader("material.basic");
  ShaderManager* manager = start(2);
  ASSERT_NE(manager, nullptr);
  use_file_shaders();
  // Starting the manager records calls too, so the counts begin here.
  recording->clear_calls();

  const int32_t id = manager->create_shader("k", "default", true);
  ASSERT_GE(id, 0);
  EXPECT_EQ(name_of(id), "material.basic");
  ASSERT_EQ(manager->get_shader_table().count("k"), 1u);
  EXPECT_EQ(manager->get_shader_table().at("k"), id);
  EXPECT_EQ(manager->get_shader_table().count("material.basic"), 0u);

  // Not found under its own name: loaded a second time.
  CountedPtr<IShader> shader = manager->get_shader("default");
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->get_name(), "material.basic");
  // These are two separate objects with the same name, one registered by each call.
  EXPECT_NE(shader.get(), renderer->get_shader(id).get());
  EXPECT_EQ(count_calls("register_shader"), 2u);
  ASSERT_EQ(manager->get_shader_table().count("material.basic"), 1u);
  EXPECT_EQ(renderer->get_shader(manager->get_shader_table().at("material.basic")).get(),
            shader.get());

  // Found by its name and by its alias: no new shader.
  const size_t made = count_calls("new_shader");
  EXPECT_EQ(manager->get_shader("default").get(), shader.get());
  EXPECT_EQ(manager->get_shader("material.basic").get(), shader.get());
  EXPECT_EQ(count_calls("new_shader"), made);
  EXPECT_EQ(count_calls("register_shader"), 2u);
}

// Failure is tried at both stages: first no shader object can be made, then one is made but its
// file is missing. Neither may leave a table entry.
TEST_F(ShaderManagerTest, ShadersThatCannotBeMadeOrLoadedAreNotRegistered) {
  write_shader("material.basic");
  ShaderManager* manager = start(2);
  ASSERT_NE(manager, nullptr);
  // The recording back end makes no shaders until given a factory.
  EXPECT_EQ(manager->create_shader("k", "default", false), -1);
  EXPECT_FALSE(manager->get_shader("default"));

  use_file_shaders();
  recording->clear_calls();
  EXPECT_EQ(manager->create_shader("k", "missing", false), -1);
  EXPECT_FALSE(manager->get_shader("missing"));
  EXPECT_FALSE(manager->get_shader(nullptr));
  // create_shader and get_shader each made an object for "missing" before the load failed. The
  // null name was turned away before that.
  EXPECT_EQ(count_calls("new_shader"), 2u);
  EXPECT_EQ(count_calls("register_shader"), 0u);
  EXPECT_TRUE(manager->get_shader_table().empty());

  world.logger.take();
  // This overload loads nothing: it logs a warning and returns -1, even for a name that could be
  // loaded.
  EXPECT_EQ(manager->create_shader("default", DynamicDataStruct(), false), -1);
  EXPECT_EQ(logged("ShaderManager", Logger::WARNING),
            std::vector<std::string>{
                "Deprecated function called: int CManager::create_shader(string strName, const "
                "DynamicDataStruct& dds, bool bCanReload)"});
  EXPECT_EQ(count_calls("register_shader"), 0u);
}

TEST_F(ShaderManagerTest, InitializeRegistersTheLoaderBeforeTheStandardMaterials) {
  // The old renderer goes first, so that two renderers never exist at once. Passing the new one
  // straight to reset() would build it before the old one is destroyed.
  renderer.reset();
  auto* probe = new StandardMaterialsProbe();
  renderer.reset(probe);
  // start() sets the shader model through this pointer, which would otherwise still refer to the
  // destroyed renderer.
  recording = probe;
  ShaderManager* manager = start(2);
  ASSERT_NE(manager, nullptr);
  // The loader seen during the creation of the materials proves the order; the final value on the
  // next line alone would not.
  EXPECT_EQ(probe->loader_seen, static_cast<IMaterialLoader*>(manager));
  EXPECT_EQ(probe->material_loader, static_cast<IMaterialLoader*>(manager));
  EXPECT_EQ(probe->call_names({"create_standard_materials"}).size(), 1u);
  // A source is set even without a "shaders.opk", because the working folder then serves as one.
  // The cache needs its setting, which is not given here.
  EXPECT_TRUE(manager->has_shader_source());
  EXPECT_FALSE(manager->has_shader_cache());

  // The renderer's shader lookup by name reaches the manager.
  write_shader("material.basic");
  use_file_shaders();
  CountedPtr<IShader> shader = renderer->get_material("material.basic");
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->get_name(), "material.basic");
  EXPECT_EQ(manager->get_shader_table().count("material.basic"), 1u);
}

// The later manager takes over the instance, but only initializing registers a loader.
TEST_F(ShaderManagerTest, SecondManagerIsLoggedAndBecomesTheInstance) {
  ShaderManager* first = start(2);
  ASSERT_NE(first, nullptr);
  world.logger.take();
  {
    // Constructed and never initialized, so neither its life nor its end may touch the first
    // manager's registration.
    ShaderManager second;
    EXPECT_EQ(logged("ShaderManager", Logger::WARNING),
              std::vector<std::string>{"Ya existe una instancia\n"});
    EXPECT_EQ(ShaderManager::get_instance(), &second);
  }
  // The loader registered is still the first one's.
  EXPECT_EQ(renderer->material_loader, static_cast<IMaterialLoader*>(first));
}

// Shutdown has two steps: the message is only answered, and finalize() does the actual closing.
// The clear counter tells them apart.
TEST_F(ShaderManagerTest, ShutdownIsAnsweredAndFinalizeUnregistersAndCloses) {
  int clears = 0;
  // Registered before start(), so that the entity system creates the counting class in place of
  // the fixture's plain manager.
  world.manager->register_entity_type(
      "shader_manager", [&clears] { return std::make_unique<CountingShaderManager>(clears); });
  world.vars.set_int_var("vg_cache_shaders", 1);
  ShaderManager* manager = start(2);
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->has_shader_cache());

  CountingPoster poster;
  MessagePoster* wired = manager->get_message_poster();
  // Catches the reply in the test instead of sending it to the entity system. The old poster is
  // put back right after the message, since `poster` is a local object.
  manager->set_message_poster(&poster);
  manager->input_message("shutdown_entity");
  manager->set_message_poster(wired);
  ASSERT_EQ(poster.posted.size(), 1u);
  EXPECT_STREQ(poster.posted[0]->get_type(), "ready_to_shutdown");
  EXPECT_EQ(poster.posted[0]->recipient, EntityInfo("entity_manager", 0));
  EXPECT_EQ(poster.posted[0]->sender, EntityInfo("shader_manager", 0));
  EXPECT_TRUE(poster.posted[0]->empty());
  EXPECT_TRUE(manager->has_message_handler("resource_load_failed"));
  // Answering the request has cleared nothing yet.
  EXPECT_EQ(clears, 0);

  manager->finalize();
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(renderer->material_loader, nullptr);
  EXPECT_FALSE(manager->has_shader_source());
  EXPECT_FALSE(manager->has_shader_cache());
  // A read after closing gives null, like a missing file.
  EXPECT_FALSE(manager->read_shader_file("anything"));

  // The entity's removal finalizes again and destroys it: nothing is left
  // to unregister.
  stop();
  // Still 1: the second finalize finds nothing registered and does not clear again.
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(ShaderManager::get_instance(), nullptr);
}

// Here nothing calls finalize() directly, so removing the entity has to do the clearing and
// unregistering by itself.
TEST_F(ShaderManagerTest, RemovedEntityLeavesNoLoaderBehind) {
  int clears = 0;
  world.manager->register_entity_type(
      "shader_manager", [&clears] { return std::make_unique<CountingShaderManager>(clears); });
  ASSERT_NE(start(2), nullptr);
  stop();
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(renderer->material_loader, nullptr);
  EXPECT_EQ(ShaderManager::get_instance(), nullptr);
  // Without a loader the renderer's lookup comes back empty instead of reaching a destroyed
  // manager.
  EXPECT_FALSE(renderer->get_material("material.basic"));
}

}  // namespace
