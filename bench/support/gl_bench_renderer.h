#pragma once

#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"

// The OpenGL renderer with a 16 x 16 display open offscreen, for the GL
// benchmarks. `configure` sets further variables before the display opens.
struct GLBenchRenderer {
  explicit GLBenchRenderer(const std::function<void(GlobalVars&)>& configure = {}) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    vars = std::make_unique<GlobalVars>();
    // The options reset would save the configuration.
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    if (configure) configure(*vars);
    register_opengl_back_end();
    renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
    if (!renderer) return;
    try {
      open = renderer->open_display(16, 16, 32, false, false);
    } catch (...) {
      open = false;
    }
  }
  ~GLBenchRenderer() {
    RenderizerGL::destroy_instance();
    destroy_window();
  }
  GLBenchRenderer(const GLBenchRenderer&) = delete;
  GLBenchRenderer& operator=(const GLBenchRenderer&) = delete;

  std::unique_ptr<GlobalVars> vars;
  RenderizerGL* renderer = nullptr;
  bool open = false;
};

// Wall-clock seconds of `frames` calls of `frame`, the GL work finished.
template <typename Frame>
double gl_seconds_for(int frames, Frame&& frame) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  glFinish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The anchors' loop: the two buffers bound once, positions read as a
// client array of `stride`-byte vertices, then `count` draws of one
// 6-index quad of 4 vertices.
inline void draw_quads_raw(GLuint vertex_buffer, GLuint index_buffer, GLsizei stride, int count) {
  gl::glBindVertexArray(0);
  gl::glBindBufferARB(GL_ARRAY_BUFFER, vertex_buffer);
  gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, nullptr);
  for (int i = 0; i < count; ++i) {
    gl::glDrawRangeElementsEXT(GL_TRIANGLES, 0, 3, 6, GL_UNSIGNED_SHORT, nullptr);
  }
}
