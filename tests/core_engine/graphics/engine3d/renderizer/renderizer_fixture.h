/*
 * Gives each renderer test a fresh RecordingRenderizer built through the normal creation path, and
 * a variable registry that counts saves. SetUp makes the registry first because the renderer reads
 * its skinning switch while being constructed, and TearDown destroys the two in reverse order.
 * Tests then drive the renderer directly and feed it small PNG images made in memory.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_renderizer.h"

// A registry whose saves are counted instead of written.
class CountingGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override {
    ++saves;
    return true;
  }
  int saves = 0;
};

// One recording renderer per test.
class RenderizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<CountingGlobalVars>();
    vars->set_int_var("vg_enable_hw_skinning", 1, GlobalVars::VAR);
    // The call with VAR sets the default and this one the current value, so both are 1.
    vars->set_int_var("vg_enable_hw_skinning", 1);
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
  }
  void TearDown() override {
    renderer.reset();
    vars.reset();
  }

  // A PNG of `side` x `side` RGB pixels of one shade.
  static CountedPtr<Image> png_image(uint32_t side, uint8_t shade) {
    std::vector<uint8_t> pixels(side * side * 3, shade);
    auto png = png_write_raw(pixels.data(), side, 3, side);
    return CountedPtr<Image>::adopt(new Image(png->data, png->size));
  }

  std::unique_ptr<CountingGlobalVars> vars;
  std::unique_ptr<RecordingRenderizer> renderer;
};
