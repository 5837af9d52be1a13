/*
 * Checks that colour correction tables reach the GPU unchanged, by reading the 3D texture back
 * from the driver and comparing it with the table in memory. The fixture opens a renderer with the
 * feature switched on, and read_cube is the way back from GL to plain texels. One test follows the
 * loading of configurations and the reset signal, the other a blended table and the shutdown.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/api/opengl/texture_gl.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/memory_material_loader.h"

namespace {

// An opened OpenGL renderer at shader model 4 with colour correction on.
class ColorCorrectionGLTest : public OpenRendererTest {
 protected:
  // The variable is set before open(), because the tests expect the colour correction to exist
  // once the display is open.
  void SetUp() override {
    OpenRendererTest::SetUp();
    vars->set_int_var("vg_enable_color_correction", 1);
    ASSERT_NE(open(64, 64), nullptr);
  }

  // The texels of the cube as the driver holds them.
  std::vector<uint32_t> read_cube(ColorCorrection& cc) {
    auto* record = static_cast<TextureGL*>(cc.texture.get());
    // 32768 is 32 * 32 * 32 texels. glGetTexImage writes the full level, so the vector must not be
    // smaller than the texture. The filler value keeps a read that wrote nothing from passing as a
    // table.
    std::vector<uint32_t> texels(32768, 0xDEADBEEF);
    glBindTexture(GL_TEXTURE_3D, record->get_names()[0]);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return texels;
  }
};

TEST_F(ColorCorrectionGLTest, OpenDisplayMakesTheCubeAndStandardMaterialsLoadTheFile) {
  ASSERT_GE(renderer->shader_model, 3);
  ColorCorrection* cc = renderer->color_correction.get();
  ASSERT_NE(cc, nullptr);
  EXPECT_TRUE(cc->enabled);
  ASSERT_TRUE(cc->texture);
  EXPECT_EQ(cc->texture->get_state(), TextureHandle::RENDERER_OWNED);
  auto* cube =
      dynamic_cast<TextureShaderParameter*>(renderer->get_global_parameter("ColorCorrectionCube"));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->get_texture(), cc->texture.get());
  // The default table went up at construction.
  EXPECT_EQ(read_cube(*cc), cc->configurations[0]->table);

  // The loader is a local object, so material_loader is set back to null before the test ends.
  MemoryMaterialLoader loader;
  loader.files[ColorCorrection::kFilePath] =
      "<color_correction_configurations><configuration id=\"3\" name=\"from archive\">"
      "<param index=\"0\" enabled=\"1\" colorize=\"1\"/></configuration>"
      "</color_correction_configurations>";
  renderer->material_loader = &loader;
  // These two values are deliberately stale: creating the standard materials has to reset them.
  cc->layers_valid = true;
  cc->applied_layer = 1;
  int emitted = 0;
  sigc::connection counter = renderer->resources_reset.connect([&] { ++emitted; });
  // What the emission must put on the cube: a table not uploaded yet.
  cc->get_param(3, 0).enabled = true;
  cc->blend_configurations(0.5f, 0, 3);
  std::vector<uint32_t> before = read_cube(*cc);
  // The blend changed the table in memory but not the texture. Without this difference the final
  // comparison would prove nothing about the upload.
  ASSERT_NE(before, cc->current.table);

  renderer->create_standard_materials();
  EXPECT_EQ(cc->get_name(3), "from archive");
  EXPECT_EQ(loader.reads, 1);
  EXPECT_FALSE(cc->layers_valid);
  EXPECT_EQ(cc->applied_layer, 0);
  EXPECT_EQ(emitted, 1);
  EXPECT_EQ(read_cube(*cc), cc->current.table);
  // The slot captures a local counter by reference and must not outlive it.
  counter.disconnect();
  renderer->material_loader = nullptr;
}

// Uses uneven values for hue, gamma and mix so that the table differs from a plain one, then
// compares the bytes that update() uploaded.
TEST_F(ColorCorrectionGLTest, UploadedTableReadsBackByteForByte) {
  ColorCorrection* cc = renderer->color_correction.get();
  ASSERT_NE(cc, nullptr);
  ColorCorrectionParam& p = cc->get_param(5, 1);
  p.enabled = true;
  p.hue = 0.3f;
  p.gamma = 1.7f;
  cc->set_layer_param(0.75f, 0, 5, 0);
  cc->set_layer_param(-1.0f, 5, 0, 1);
  cc->set_layer_mix(0.4f);
  cc->update(-1);
  const std::vector<uint32_t> texels = read_cube(*cc);
  ASSERT_EQ(texels.size(), cc->current.table.size());
  EXPECT_EQ(std::memcmp(texels.data(), cc->current.table.data(), texels.size() * 4), 0);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
  // The upload leaves no fixed-function 3D texturing behind.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_3D));

  // Shutdown destroys the colour correction, so cc must not be used from here on.
  EXPECT_TRUE(renderer->shutdown());
  EXPECT_EQ(renderer->color_correction, nullptr);
}

}  // namespace
