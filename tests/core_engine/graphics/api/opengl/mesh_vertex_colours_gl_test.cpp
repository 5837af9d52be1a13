#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/recording_logger.h"

namespace {

class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

class MeshVertexColoursGLTest : public ::testing::Test {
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

}  // namespace

// Stream colours are R G B A; the builder stores them B G R A, the layout
// the back end declares its colour arrays in.
TEST_F(MeshVertexColoursGLTest, RedMeshBuildsBgraBytesAndDrawsRed) {
  auto* renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(renderer->open_display(64, 64, 32, false, false));

  // A triangle over the whole 64 x 64 window in GUI pixels.
  Mesh mesh;
  PolyArray* p = mesh.add_surface_with_polyarray();
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = p->positions();
  auto colours = p->colors(0);
  for (const Vector3D& v : {Vector3D(0, 0, 0), Vector3D(128, 0, 0), Vector3D(0, 128, 0)}) {
    positions->push_back(v);
    colours->push_back(RGBA_Color(255, 0, 0, 255));
  }
  mesh.create_renderable();
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  GeometryChunk& chunk = *mesh.get_renderable(0)->chunk;
  EXPECT_EQ(chunk.stream_kind, 1u);
  ASSERT_TRUE(chunk.vertex_buffer);
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = chunk.vertex_buffer->read_back(size);
  ASSERT_EQ(size, 3u * 32);
  for (uint32_t v = 0; v < 3; ++v) {
    const uint8_t* colour = bytes.get() + v * 32 + 12;
    EXPECT_EQ(std::vector<uint8_t>(colour, colour + 4), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
  }

  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  StateCacheGL* cache = renderer->get_state_cache();
  cache->set_vertex_buffer(static_cast<VertexBufferGL*>(chunk.vertex_buffer.get()), 0, 0);
  cache->set_draw_range(0, 0, 3, 0, 0);
  ASSERT_TRUE(renderer->can_render_primitives(true));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  unsigned char centre[4] = {};
  glReadBuffer(GL_BACK);
  glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[2], 0);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}
