#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

// The recording back end with a material loader of type `Loader`, and a
// logger.
template <class Loader = MemoryMaterialLoader>
class RecordingRendererFixture : public ::testing::Test {
 protected:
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
    return logger.take_messages(module, level);
  }

  RecordingLogger logger;
  QuietGlobalVars vars;
  Loader loader;
  std::unique_ptr<Renderizer> renderer;
};
