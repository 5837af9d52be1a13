#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/shader_system/zip_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

// The shader manager on the OpenGL back end (Mesa's llvmpipe, offscreen),
// with a temporary working folder where "shaders.opk" is written.
class ShaderManagerGL : public OpenRendererTest {
 protected:
  void SetUp() override {
    // Mesa lists no program binary formats while its shader cache is off.
    setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
    OpenRendererTest::SetUp();
    guard.emplace(work.path());
    // Relative, as the client's default: the shader source serves it.
    vars->set_str_var("vg_gl_shader_dir", "shaders/glsl");
  }
  void TearDown() override {
    if (world) world->system.reset();
    world.reset();
    OpenRendererTest::TearDown();
    guard.reset();
  }

  bool open_renderer(int max_shader_model = 4) {
    vars->set_int_var("vg_max_current_shader_model", max_shader_model);
    if (!open(64, 64)) return false;
    // After the renderer's registry: one GlobalVars is the instance.
    world = std::make_unique<resource_test::World>();
    world->manager->register_entity_type("shader_manager", &ShaderManager::create);
    return true;
  }
  ShaderManager* start() {
    world->manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    world->frames(1);
    return ShaderManager::get_instance();
  }
  void stop() { world->manager->kill_entity("shader_manager", 0); }

  // The standard shaders and `extra` entries in "shaders.opk".
  void pack_shaders(const zip_files::Entries& extra = {}) {
    zip_files::Entries entries = {
        {"shaders/glsl/v.vert", standard_shader_texts::kVertex},
        {"shaders/glsl/c.frag", standard_shader_texts::kColor},
        {"shaders/glsl/pv.vert", standard_shader_texts::kPresentVertex},
        {"shaders/glsl/pf.frag", standard_shader_texts::kPresentFragment},
        {"shaders/glsl/material.present.gl", standard_shader_texts::kPresent},
        {"shaders/glsl/material.basic.gl", standard_shader_texts::kBasic}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    ASSERT_TRUE(zip_files::write(work.file("shaders.opk"), entries));
    // A broken copy beside the zip, which must never be read.
    std::filesystem::create_directories(work.file("shaders/glsl"));
    std::ofstream(work.file("shaders/glsl/material.basic.gl")) << "technique {{{ broken";
    std::ofstream(work.file("shaders/glsl/c.frag")) << "void main() { broken";
  }

  bool logged_load_failure() {
    for (const auto& call : logger.take()) {
      if (call.message.find("Can't load shader file") != std::string::npos) return true;
    }
    return false;
  }

  TempDir work;
  std::optional<WorkingFolderGuard> guard;
  std::unique_ptr<resource_test::World> world;
};
