#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/memory_shader.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

// The shader manager made by a real entity system on the recording back
// end, with a temporary folder as the working folder (where "shaders.opk"
// and "shader_cache.opk" are looked for).
class ShaderManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    recording = static_cast<RecordingRenderizer*>(renderer.get());
    recording->shader_model = 2;
    guard.emplace(folder.path());
    world.manager->register_entity_type("shader_manager", &ShaderManager::create);
  }
  void TearDown() override {
    world.system.reset();
    renderer.reset();
    guard.reset();
  }

  // The manager as the client makes it, at the renderer's level `level`.
  ShaderManager* start(int32_t level = 2) {
    recording->shader_model = level;
    world.manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    world.frames(1);
    return ShaderManager::get_instance();
  }
  void stop() { world.manager->kill_entity("shader_manager", 0); }

  // New shaders are memory shaders that load when the registered material
  // loader has their description file.
  void use_file_shaders() {
    recording->shader_factory = [this] {
      auto* shader = new MemoryShader("", {});
      shader->files_from = &recording->material_loader;
      return CountedPtr<IShader>::adopt(shader);
    };
  }

  std::string path(const std::string& name) const { return folder.file(name); }

  std::vector<std::string> logged(const std::string& module, int level) {
    std::vector<std::string> out;
    for (const auto& call : world.logger.take()) {
      if (call.module == module && call.level == level) out.push_back(call.message);
    }
    return out;
  }

  TempDir folder;
  resource_test::World world;
  std::unique_ptr<Renderizer> renderer;
  RecordingRenderizer* recording = nullptr;
  std::optional<WorkingFolderGuard> guard;
};
