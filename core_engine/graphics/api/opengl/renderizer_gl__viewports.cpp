/*
 * Keeps the nested viewports and scissor rectangles, along with a few small draw state setters.
 * Callers give rectangles from the top left corner, and they are flipped here to GL's bottom left
 * origin. The scissors stack holds unflipped rectangles already clipped to their parents, and its
 * top is the one in force.
 */
#include <algorithm>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"

namespace {

constexpr int kScissorTestState = 2;

}  // namespace

void RenderizerGL::push_viewport_top_left(int32_t x, int32_t y, int32_t width, int32_t height,
                                          bool depth_test, bool clear_depth, bool clear_color) {
  // With a display height of 600, y 10 and height 100, the lower edge lies at 600 - 110 = 490 from
  // the bottom.
  push_viewport(x, static_cast<int32_t>(display_mode.height) - (y + height), width, height,
                depth_test, clear_depth, clear_color);
  // Saved for pop_viewport_and_matrix, which would underflow the stack
  // otherwise.
  state_cache->push_matrix(GL_MODELVIEW);
  state_cache->load_identity(GL_MODELVIEW);
}

void RenderizerGL::pop_viewport_and_matrix() {
  // Without a viewport there is no matrix of ours to pop: popping anyway
  // underflows GL's stack.
  if (viewports.empty()) return;
  state_cache->pop_matrix(GL_MODELVIEW);
  pop_viewport();
}

void RenderizerGL::apply_scissor(const Scissor& scissor) {
  glScissor(scissor.x, static_cast<GLint>(display_mode.height) - (scissor.y + scissor.height),
            scissor.width, scissor.height);
}

void RenderizerGL::push_scissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  Scissor scissor{x, y, width, height};
  if (!scissors.empty()) {
    const Scissor& parent = scissors.back();
    // Comparing with the top of the stack is enough, as it was clipped by those below it. Parent
    // 0, 0, 100, 100 and new 50, 50, 100, 100 leave 50, 50, 50, 50.
    scissor.x = std::max(x, parent.x);
    scissor.y = std::max(y, parent.y);
    const int32_t right = std::min(x + width, parent.x + parent.width);
    const int32_t bottom = std::min(y + height, parent.y + parent.height);
    // Disjoint rectangles leave nothing visible; a negative size would be
    // refused by GL and leave the test without any rectangle.
    scissor.width = std::max(0, right - scissor.x);
    scissor.height = std::max(0, bottom - scissor.y);
  }
  apply_scissor(scissor);
  state_cache->set_server_state(true, kScissorTestState);
  scissors.push_back(scissor);
}

void RenderizerGL::pop_scissor() {
  if (scissors.empty()) return;
  scissors.pop_back();
  if (scissors.empty()) {
    state_cache->set_server_state(false, kScissorTestState);
    return;
  }
  state_cache->set_server_state(true, kScissorTestState);
  apply_scissor(scissors.back());
}

void RenderizerGL::set_scissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Emptying the stack first means the new rectangle is not clipped by a parent, and a single
  // pop_scissor then turns the test off.
  scissors.clear();
  push_scissor(x, y, width, height);
}

void RenderizerGL::disable_scissor() {
  scissors.clear();
  state_cache->set_server_state(false, kScissorTestState);
}

void RenderizerGL::set_wireframe(bool on) {
  settings.wireframe = on;
  state_cache->set_wireframe(on);
}

bool RenderizerGL::below_shader_model_3() const {
  // Also true for model 0, the value without usable shaders.
  return shader_model < 3;
}

void RenderizerGL::set_draw_state(int32_t state) {
  state_cache->set_draw_state(state);
}
