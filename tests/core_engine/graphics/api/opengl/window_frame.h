#pragma once

#include <GL/gl.h>

#include <array>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

namespace window_frame {

// A new set whose lists belong to the renderer's current frame.
inline CountedPtr<RenderListSet> new_set(const RenderizerGL& renderer) {
  auto set = CountedPtr<RenderListSet>::adopt(new RenderListSet());
  for (auto& list : set->lists) list->frame_number = renderer.frame_number;
  return set;
}

// Draws the set into the window's back buffer, cleared to `clear` first,
// and expects no GL error.
inline void draw(RenderizerGL& renderer, RenderListSet& set, int width, int height,
                 const std::array<float, 4>& clear) {
  renderer.get_state_cache()->bind_framebuffer(0);
  glDrawBuffer(GL_BACK);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, width, height);
  renderer.render_frame_to(set);
  EXPECT_EQ(renderer.check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace window_frame
