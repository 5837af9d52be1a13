#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_logger.h"

// An OpenGL renderer at shader model 4, opened on a 64 x 64 offscreen
// window, for tests that draw a mesh's vertex buffer and read the pixels
// back.
class GlMeshDrawFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    register_opengl_back_end();
    renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->open_display(64, 64, 32, false, false));
  }
  void TearDown() override {
    RenderizerGL::destroy_instance();
    destroy_window();
    vars.reset();
  }

  // Clears the back buffer to black and draws the first `points` vertices
  // of the chunk's buffer as triangles.
  void draw_triangles(GeometryChunk& chunk, uint32_t points) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->set_vertex_buffer(static_cast<VertexBufferGL*>(chunk.vertex_buffer.get()), 0, 0);
    cache->set_draw_range(0, 0, points, 0, 0);
    ASSERT_TRUE(renderer->can_render_primitives(true));
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(points));
  }

  RecordingLogger logger;
  std::unique_ptr<QuietGlobalVars> vars;
  RenderizerGL* renderer = nullptr;
};
