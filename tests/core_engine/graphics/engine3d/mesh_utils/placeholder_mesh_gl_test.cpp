#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/mesh_utils/procedural_mesh_constants.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/recording_logger.h"

namespace {

class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

class PlaceholderMeshGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    register_opengl_back_end();
  }
  void TearDown() override {
    RenderizerGL::destroy_instance();
    destroy_window();
    vars.reset();
  }

  RecordingLogger logger;
  std::unique_ptr<QuietGlobalVars> vars;
};

bool is_placeholder_colour(const unsigned char* pixel) {
  for (const auto& c : kPlaceholderColours) {
    if (std::abs(pixel[0] - static_cast<int>(c[0])) <= 1 &&
        std::abs(pixel[1] - static_cast<int>(c[1])) <= 1 &&
        std::abs(pixel[2] - static_cast<int>(c[2])) <= 1)
      return true;
  }
  return false;
}

}  // namespace

TEST_F(PlaceholderMeshGLTest, ColouredTrianglesDrawInTheirTableColours) {
  auto* renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(renderer->open_display(64, 64, 32, false, false));

  // Flattened onto the screen plane, centred in the 64 x 64 GUI pixels.
  Matrix4D place;
  place.load_translate(32, 32, 0);
  place.scale(56, 56, 0);
  CountedPtr<Mesh> mesh = MeshUtils::make_placeholder_mesh(place);
  mesh->create_renderable();
  ASSERT_NE(mesh->get_renderable(0), nullptr);
  GeometryChunk& chunk = *mesh->get_renderable(0)->chunk;
  ASSERT_TRUE(chunk.vertex_buffer);

  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  StateCacheGL* cache = renderer->get_state_cache();
  cache->set_vertex_buffer(static_cast<VertexBufferGL*>(chunk.vertex_buffer.get()), 0, 0);
  // The coloured surface comes first in the buffer.
  cache->set_draw_range(0, 0, kPlaceholderColouredPoints, 0, 0);
  ASSERT_TRUE(renderer->can_render_primitives(true));
  glDrawArrays(GL_TRIANGLES, 0, kPlaceholderColouredPoints);

  std::vector<unsigned char> pixels(64 * 64 * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int coloured = 0;
  for (size_t p = 0; p < pixels.size(); p += 4) coloured += is_placeholder_colour(&pixels[p]);
  EXPECT_GT(coloured, 0);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}
