#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

// A loader that makes any material by name, on a shader of the same name.
class NamedMaterialLoader : public MemoryMaterialLoader {
 public:
  CountedPtr<IMaterial> create_material(const char* name) override {
    CountedPtr<MemoryMaterial> material = MemoryMaterial::make(name ? name : "", {});
    material->initialize(name ? name : "", {});
    return CountedPtr<IMaterial>(material.get());
  }
};

// The recording back end with the loader above, and a logger.
class MeshUtilsFixture : public ::testing::Test {
 protected:
  class QuietGlobalVars : public GlobalVars {
   public:
    bool save(const std::string&) override { return true; }
  };

  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    renderer->set_material_loader(&loader);
  }
  void TearDown() override {
    if (renderer) renderer->set_material_loader(nullptr);
  }

  // The messages logged under `module` at `level`, taken from the logger.
  std::vector<std::string> logged(const std::string& module, int level) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.module == module && call.level == level) out.push_back(call.message);
    }
    return out;
  }

  RecordingLogger logger;
  QuietGlobalVars vars;
  NamedMaterialLoader loader;
  std::unique_ptr<Renderizer> renderer;
};
