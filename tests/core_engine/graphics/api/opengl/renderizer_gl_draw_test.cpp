/*
 * Drives the renderer's viewport, scissor, draw and read-back calls on a small window and judges
 * them by the GL state and pixels they leave. Drawing tests put white triangles over black and
 * probe a point inside and a point outside the expected half. Clear colours, buffers and
 * framebuffers are set through the state cache, because it remembers what it set and a direct GL
 * call would leave that record stale; the viewport test uses such a direct call on purpose. Two
 * origins are in play: pixel and GL boxes count from the bottom left, bitmaps and the renderer's
 * scissors from the top left.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/types/bitmap.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/gl_test_window.h"

namespace {

// The 32-byte vertex of the user-primitive buffer: position, BGRA colour,
// two texture-coordinate pairs.
struct UserVertex {
  float x, y, z;
  uint8_t b, g, r, a;
  float tex[4];
};
// Arrays of this struct are handed over as raw bytes: 12 for the position, 4 for the colour and 16
// for the texture coordinates. Padding or an added field would shift each later vertex.
static_assert(sizeof(UserVertex) == 32);

// In clip coordinates (-1, -1) is the window's bottom left corner and (1, 1) its top right.
UserVertex white_vertex(float x, float y) {
  return {x, y, 0, 255, 255, 255, 255, {0, 0, 0, 0}};
}

class RenderizerGLDrawTest : public OpenRendererTest {
 protected:
  // The cache is handed plain pointers, so tests keep this struct in a local to hold the buffers
  // through their draws.
  struct BoundBuffers {
    CountedPtr<VertexBuffer> vertices;
    CountedPtr<IndexBuffer> indices;
  };
  // Kind-3 vertices and the indices 0, 1, 2, bound as streams of the state
  // cache; null members when a buffer could not be made.
  BoundBuffers bind_triangle_buffers(const void* vertices, uint32_t vertex_count) {
    BoundBuffers bound{renderer->create_vertex_buffer(), renderer->create_index_buffer()};
    const uint16_t indices[3] = {0, 1, 2};
    IndexBufferDesc desc;
    desc.index_count = 3;
    // Both buffers are filled before either is set on the cache, because an upload binds the
    // buffer it fills. A failure returns two null members, which callers must check before they
    // draw.
    if (!bound.vertices->init(StreamInfo(3, vertex_count, 0), vertices, 0) ||
        !bound.indices->init(desc, indices)) {
      return {};
    }
    StateCacheGL* cache = renderer->get_state_cache();
    cache->set_vertex_buffer(static_cast<VertexBufferGL*>(bound.vertices.get()), 0, 0);
    cache->set_index_buffer(static_cast<IndexBufferGL*>(bound.indices.get()));
    return bound;
  }
  // Room for four values, enough for GL_VIEWPORT and GL_SCISSOR_BOX; a name that returns more
  // would write past the array.
  std::array<GLint, 4> integers4(GLenum name) {
    std::array<GLint, 4> v{};
    glGetIntegerv(name, v.data());
    return v;
  }
  // Through the state cache, which must know the clear colour.
  void clear_to(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // glClear obeys the scissor box, so one left on would confine the clear. The test stays off
    // afterwards, and callers that need it must turn it on again.
    glDisable(GL_SCISSOR_TEST);
    renderer->get_state_cache()->set_clear_color({r, g, b, a});
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // RGBA of the pixel at (x, y) counted from the window's bottom left.
  std::array<uint8_t, 4> pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads whatever read framebuffer and read buffer are current, which is how red_at can point
    // it at another framebuffer.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  GLenum gl_error() { return renderer->check_gl_error(__FILE__, __LINE__); }
  // Vertices in clip coordinates, drawn white on black.
  void user_drawing_state() {
    plain_drawing_state();
    renderer->get_state_cache()->set_constant_color_allowed(false);
    clear_to(0, 0, 0, 255);
  }
};

TEST_F(RenderizerGLDrawTest, SameViewportTwiceSkipsGlViewportAndPopRestoresOnlyDepthTest) {
  ASSERT_NE(open(64, 64), nullptr);
  renderer->push_viewport(4, 4, 20, 20, true, false, false);
  // A second push of the same rectangle must not reach glViewport.
  glViewport(1, 2, 3, 5);
  renderer->push_viewport(4, 4, 20, 20, false, false, false);
  // The odd rectangle set by hand acts as a marker: had the second push reached glViewport, it
  // would read 4, 4, 20, 20 here.
  EXPECT_EQ(integers4(GL_VIEWPORT), (std::array<GLint, 4>{1, 2, 3, 5}));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  // The entry below has the same rectangle, so the pop leaves the marker alone too and only turns
  // the depth test back on. The marker goes once the loop pops down to the full-window viewport,
  // whose rectangle differs.
  renderer->pop_viewport();
  EXPECT_EQ(integers4(GL_VIEWPORT), (std::array<GLint, 4>{1, 2, 3, 5}));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  // The full-window viewport of open, then these.
  while (!renderer->get_viewports().empty()) renderer->pop_viewport();
  EXPECT_EQ(integers4(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 64, 64}));
}

TEST_F(RenderizerGLDrawTest, TopLeftViewportClearsItsRectangleCountedFromTheTop) {
  ASSERT_NE(open(64, 64), nullptr);
  clear_to(255, 255, 255, 255);
  // Counted from the top, the rectangle covers rows 8 to 23. For GL in a window 64 high its lower
  // edge is 64 - 8 - 16 = 40.
  renderer->push_viewport_top_left(8, 8, 16, 16, false, false, true);
  BitMap shot;
  shot.create(BITMAP_RGBA8, 64, 64);
  // Bitmaps come back top row first, so y in the loop counts from the top like the push did and
  // needs no flip.
  renderer->read_pixels(0, 0, shot);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 8 && x <= 23 && y >= 8 && y <= 23;
      const RGBA_Color c = shot.get_pixel(x, y);
      const std::array<int, 4> got{c.red, c.green, c.blue, c.alpha};
      const std::array<int, 4> want =
          inside ? std::array<int, 4>{0, 0, 0, 0} : std::array<int, 4>{255, 255, 255, 255};
      ASSERT_EQ(got, want) << x << "," << y;
    }
  }
  // The model-view matrix comes back with the viewport.
  renderer->pop_viewport_and_matrix();
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
  std::array<GLfloat, 16> modelview{};
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview.data());
  // A scale of 2 / 64 maps 64 units onto the clip range of -1 to 1, so it belongs to the full
  // window. One for the 16-pixel viewport would be 2 / 16.
  EXPECT_FLOAT_EQ(modelview[0], 2.0f / 64);
  EXPECT_EQ(integers4(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 64, 64}));
}

TEST_F(RenderizerGLDrawTest, ClearingViewportClearsTheMainBuffersWhateverIsBound) {
  ASSERT_NE(open(64, 64), nullptr);
  const RenderTargetGL* main = renderer->get_main_render_target();
  ASSERT_NE(main, nullptr);
  CSPRenderTargetGL scene = add_color_target("scene", 64, 64);
  ASSERT_TRUE(scene);
  StateCacheGL* cache = renderer->get_state_cache();
  // Framebuffers of our own over the main colour storage (what passes into
  // "default" draw into) and over the scene target.
  GLuint framebuffers[2] = {};
  gl::glGenFramebuffersEXT(2, framebuffers);
  const GLuint main_view = framebuffers[0];
  const GLuint scene_view = framebuffers[1];
  cache->bind_framebuffer(main_view);
  // The main colour storage may be a renderbuffer or only a texture, so the view attaches
  // whichever is there, the renderbuffer first.
  if (main->get_color_renderbuffer() != 0) {
    gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                     GL_RENDERBUFFER_EXT, main->get_color_renderbuffer());
  } else {
    gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                  main->get_texture_target(), main->get_texture(), 0);
  }
  cache->bind_framebuffer(scene_view);
  gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                scene->get_texture_target(), scene->get_texture(), 0);
  // The draw buffer is part of the bound framebuffer's state, so the bind has to come before
  // glDrawBuffer.
  auto fill_red = [&](GLuint framebuffer) {
    cache->bind_framebuffer(framebuffer);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    clear_to(255, 0, 0, 255);
  };
  // Moves only the read binding, so a probe leaves the draw binding under test as it was.
  auto red_at = [&](GLuint framebuffer, int x, int y) {
    cache->bind_read_framebuffer(framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    const int red = pixel(x, y)[0];
    cache->bind_read_framebuffer(0);
    return red;
  };
  struct Case {
    const char* name;
    GLuint bound;
  };
  for (const Case& c : {Case{"window bound", 0}, Case{"a pass framebuffer bound", scene_view}}) {
    SCOPED_TRACE(c.name);
    fill_red(main_view);
    fill_red(scene_view);
    cache->bind_framebuffer(c.bound);
    // GL_BACK names a buffer of the window, not of a framebuffer object, so it is chosen only when
    // framebuffer 0 is bound.
    if (c.bound == 0) glDrawBuffer(GL_BACK);
    // Columns and rows 8 to 23 are covered, so the probe at (12, 12) is inside and the one at (40,
    // 40) outside. The main view is not bound in either case, yet its storage must be cleared and
    // the caller's binding must be in place afterwards, or later draws would land in the wrong
    // buffer.
    renderer->push_viewport(8, 8, 16, 16, false, false, true);
    EXPECT_EQ(GlTestWindow::get_integer(GL_DRAW_FRAMEBUFFER_BINDING_EXT),
              static_cast<GLint>(c.bound));
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    // The main buffers are cleared inside the rectangle only.
    EXPECT_EQ(red_at(main_view, 12, 12), 0);
    EXPECT_EQ(red_at(main_view, 40, 40), 255);
    // So is what was bound.
    EXPECT_EQ(red_at(scene_view, 12, 12), c.bound == scene_view ? 0 : 255);
    renderer->pop_viewport();
  }
  // Unbound through the cache before the delete, so the cache does not go on holding a deleted
  // name.
  cache->bind_framebuffer(0);
  gl::glDeleteFramebuffersEXT(2, framebuffers);
}

TEST_F(RenderizerGLDrawTest, ScissorsAreCutToTheirParentInTopLeftCoordinates) {
  ASSERT_NE(open(64, 64), nullptr);
  struct Case {
    const char* name;
    std::array<int32_t, 4> child;
    std::array<GLint, 4> box;  // GL_SCISSOR_BOX, bottom-left origin
  };
  // GL's y is 64 - y - height, so the inside case gives 64 - 14 - 6 = 44. The second case is cut
  // to x 20 to 30 and y 10 to 15, which gives a y of 49 and a size of 10 x 5. The disjoint one
  // keeps its corner, with 64 - 40 - 0 = 24, and gets size 0, since glScissor refuses a negative
  // size.
  const Case cases[] = {
      // Parent (10, 10, 20, 20) is GL (10, 34, 20, 20).
      {"inside", {12, 14, 4, 6}, {12, 44, 4, 6}},
      {"partly outside", {20, 0, 40, 15}, {20, 49, 10, 5}},
      {"disjoint", {40, 40, 5, 5}, {40, 24, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer->push_scissor(10, 10, 20, 20);
    renderer->push_scissor(c.child[0], c.child[1], c.child[2], c.child[3]);
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(integers4(GL_SCISSOR_BOX), c.box);
    renderer->pop_scissor();
    // Popping the child restores the parent's box and keeps the test on; only the last pop turns
    // it off.
    EXPECT_EQ(integers4(GL_SCISSOR_BOX), (std::array<GLint, 4>{10, 34, 20, 20}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    renderer->pop_scissor();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(renderer->get_scissors().empty());
  }
  renderer->push_scissor(0, 0, 8, 8);
  // Replaces the pushed entry instead of nesting in it. The box is not cut to (0, 0, 8, 8): it
  // keeps its width of 7 although it reaches x 12. Its lower edge is 64 - (6 + 8) = 50.
  renderer->set_scissor(5, 6, 7, 8);
  ASSERT_EQ(renderer->get_scissors().size(), 1u);
  EXPECT_EQ(integers4(GL_SCISSOR_BOX), (std::array<GLint, 4>{5, 64 - 14, 7, 8}));
  renderer->disable_scissor();
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_TRUE(renderer->get_scissors().empty());
}

TEST_F(RenderizerGLDrawTest, WireframeSetsThePolygonModeOfBothFaces) {
  ASSERT_NE(open(16, 16), nullptr);
  for (bool on : {true, false}) {
    renderer->set_wireframe(on);
    EXPECT_EQ(renderer->get_settings().wireframe, on);
    std::array<GLint, 2> mode{};
    // GL returns two values for this name, the front face's mode and then the back face's.
    glGetIntegerv(GL_POLYGON_MODE, mode.data());
    const GLint want = on ? GL_LINE : GL_FILL;
    EXPECT_EQ(mode, (std::array<GLint, 2>{want, want}));
  }
  renderer->set_draw_state(3);
  EXPECT_EQ(renderer->get_state_cache()->get_draw_state(), 3);
  renderer->get_state_cache()->reset();
  EXPECT_EQ(renderer->get_state_cache()->get_draw_state(), 0);
}

// Counts are checked against a vertex buffer of 3 vertices and an index
// buffer of 3 indices, so that every non-zero count here is refused.
TEST_F(RenderizerGLDrawTest, DrawCallsCountPrimitivesWhetherOrNotTheyDraw) {
  ASSERT_NE(open(16, 16), nullptr);
  // The contents do not matter because no draw gets through; only the sizes that the counts are
  // checked against do.
  const BoundBuffers bound = bind_triangle_buffers(nullptr, 3);
  ASSERT_TRUE(bound.vertices && bound.indices);

  struct Case {
    GLenum mode;
    uint32_t count;
    uint32_t added;
  };
  // Triangles count 300 / 3 = 100, a strip 10 - 2 = 8 and quads 12 / 4 = 3, one for each quad.
  // Lines add nothing.
  const Case cases[] = {
      {GL_TRIANGLES, 300, 100}, {GL_TRIANGLE_STRIP, 10, 8}, {GL_QUADS, 12, 3},
      {GL_LINES, 10, 0},        {GL_TRIANGLES, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count);
    uint32_t before = renderer->frame_polygons;
    // The draw is refused and returns false, but its primitives are still counted, so the counter
    // shows what was asked for and not what was drawn.
    EXPECT_FALSE(renderer->draw_indexed(c.mode, 0, 0, 3, 0, c.count));
    EXPECT_EQ(renderer->frame_polygons - before, c.added);
    before = renderer->frame_polygons;
    renderer->draw_arrays(c.mode, 0, c.count);
    EXPECT_EQ(renderer->frame_polygons - before, c.added);
    before = renderer->frame_polygons;
    // The instance count of 5 does not multiply the total: 300 indices still add 100.
    renderer->draw_indexed_instanced(c.mode, 0, 0, 3, 0, c.count, 5);
    EXPECT_EQ(renderer->frame_polygons - before, c.added);
  }
  EXPECT_FALSE(renderer->can_render_primitives(false));
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerGLDrawTest, IndexedDrawLightsItsTriangle) {
  ASSERT_NE(open(16, 16), nullptr);
  user_drawing_state();
  const UserVertex vertices[4] = {white_vertex(5, 5), white_vertex(-1, -1), white_vertex(1, -1),
                                  white_vertex(1, 1)};
  const BoundBuffers bound = bind_triangle_buffers(vertices, 4);
  ASSERT_TRUE(bound.vertices && bound.indices);
  // Base vertex 1: indices 0..2 name vertices 1..3.
  EXPECT_TRUE(renderer->draw_indexed(GL_TRIANGLES, 1, 0, 3, 0, 3));
  // On 16 pixels the centre of (13, 3) is at clip (0.69, -0.56), below the diagonal from (-1, -1)
  // to (1, 1) and so inside the lower right triangle. (3, 13) mirrors it above the diagonal and
  // stays black.
  EXPECT_EQ(pixel(13, 3), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(3, 13), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(renderer->frame_polygons, 1u);
  // Drawn again from the same base vertex, counted again.
  clear_to(0, 0, 0, 255);
  // Takes no base vertex and so depends on the draw_indexed before it; only a clear comes in
  // between here.
  renderer->redraw_indexed(GL_TRIANGLES, 0, 3, 0, 3);
  EXPECT_EQ(pixel(13, 3), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(3, 13), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(renderer->frame_polygons, 2u);
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A static buffer drawn again keeps what its vertex array object holds, but
// the object must not keep an index buffer that was bound into it in
// between (an upload of another one), nor the arrays of another base vertex.
TEST_F(RenderizerGLDrawTest, RepeatedDrawsOfAStaticBufferFollowIndicesAndBaseVertex) {
  ASSERT_NE(open(16, 16), nullptr);
  user_drawing_state();
  // The four corners of the window, counter-clockwise from the bottom left, so that different
  // index triples light different halves.
  const UserVertex vertices[4] = {white_vertex(-1, -1), white_vertex(1, -1), white_vertex(1, 1),
                                  white_vertex(-1, 1)};
  const BoundBuffers bound = bind_triangle_buffers(vertices, 4);
  ASSERT_TRUE(bound.vertices && bound.indices);
  StateCacheGL* cache = renderer->get_state_cache();
  auto* vb = static_cast<VertexBufferGL*>(bound.vertices.get());
  auto* ib = static_cast<IndexBufferGL*>(bound.indices.get());
  using Rgba = std::array<uint8_t, 4>;
  const Rgba white{255, 255, 255, 255};
  const Rgba black{0, 0, 0, 255};
  // Indices 0, 1, 2: the lower right half.
  renderer->draw_indexed(GL_TRIANGLES, 0, 0, 3, 0, 3);
  EXPECT_EQ(pixel(13, 3), white);
  EXPECT_EQ(pixel(3, 13), black);

  // Another index buffer's upload binds it while the object is bound.
  CountedPtr<IndexBuffer> other = renderer->create_index_buffer();
  const uint16_t upper_left[3] = {0, 2, 3};
  IndexBufferDesc desc;
  desc.index_count = 3;
  ASSERT_TRUE(other->init(desc, upper_left));
  clear_to(0, 0, 0, 255);
  cache->set_vertex_buffer(vb, 0, 0);
  // The element array binding belongs to the vertex array object, so the upload above has changed
  // it. Setting the first buffer again must bring it back, or the draw would read 0, 2, 3 and
  // light the upper left half.
  cache->set_index_buffer(ib);
  renderer->draw_indexed(GL_TRIANGLES, 0, 0, 3, 0, 3);
  EXPECT_EQ(pixel(13, 3), white);
  EXPECT_EQ(pixel(3, 13), black);

  // Base vertex 1: vertices 1, 2, 3, the upper right half.
  clear_to(0, 0, 0, 255);
  cache->set_vertex_buffer(vb, 0, 0);
  cache->set_index_buffer(ib);
  renderer->draw_indexed(GL_TRIANGLES, 1, 0, 3, 0, 3);
  EXPECT_EQ(pixel(13, 13), white);
  EXPECT_EQ(pixel(3, 3), black);

  // The other indices, then the first ones again.
  for (IndexBufferGL* indices : {static_cast<IndexBufferGL*>(other.get()), ib}) {
    // Switches indices on one vertex buffer, and also returns from base vertex 1 to 0. Arrays kept
    // from the draw before would start one vertex late.
    clear_to(0, 0, 0, 255);
    cache->set_vertex_buffer(vb, 0, 0);
    cache->set_index_buffer(indices);
    // The fourth argument is 4 here because the upper left indices reach vertex 3.
    renderer->draw_indexed(GL_TRIANGLES, 0, 0, 4, 0, 3);
    const bool first = indices == ib;
    EXPECT_EQ(pixel(13, 3), first ? white : black);
    EXPECT_EQ(pixel(3, 13), first ? black : white);
  }
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

// 9000 vertices do not fit the 8192-vertex user-primitive buffer. Every
// vertex but the last three sits on the last triangle's first corner, so
// that only the last triangle has an area.
TEST_F(RenderizerGLDrawTest, LongUserPrimitivesDrawTheirLastTriangleInChunks) {
  ASSERT_NE(open(16, 16), nullptr);
  struct Case {
    const char* name;
    uint32_t type;
    bool cull_back;
    uint32_t added;
  };
  // Counts come from the whole call: 9000 / 3 = 3000 triangles and 9000 - 2 = 8998 for the strip.
  // Vertices repeated where strip chunks join must not be counted twice.
  const Case cases[] = {
      {"triangles", PolyArray::PRIM_TRIANGLES, false, 3000},
      {"strip", PolyArray::PRIM_TRIANGLE_STRIP, true, 8998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user_drawing_state();
    std::vector<UserVertex> vertices(9000, white_vertex(1, -1));
    // The last strip triangle (index 8997) is odd: GL takes it as
    // (8998, 8997, 8999), which is counter-clockwise and survives culling
    // only when its chunk starts at an even vertex.
    vertices[8998] = white_vertex(-1, -1);
    // For the triangle list this also checks where chunks are cut. 8192 is not a multiple of 3, so
    // a cut there would group vertices 8996 to 8998 and drop the last one, and the only visible
    // triangle would be lost.
    vertices[8999] = white_vertex(1, 1);
    // Culling is on for the strip only. As a plain triangle the last three vertices run (1, -1),
    // (-1, -1), (1, 1), which is clockwise, and culling back faces would remove it.
    if (c.cull_back) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glFrontFace(GL_CCW);
    }
    const uint32_t before = renderer->frame_polygons;
    renderer->draw_user_primitives(c.type, vertices.data(), 9000, 1);
    EXPECT_EQ(renderer->frame_polygons - before, c.added);
    EXPECT_EQ(pixel(13, 3), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(3, 13), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    // GL state outlives the case, so culling is turned off again before the next one.
    glDisable(GL_CULL_FACE);
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(RenderizerGLDrawTest, ShortUserPrimitivesDrawOnceAndZeroCountsDrawNothing) {
  ASSERT_NE(open(16, 16), nullptr);
  user_drawing_state();
  const UserVertex triangle[3] = {white_vertex(-1, -1), white_vertex(1, -1), white_vertex(1, 1)};
  // Zero in either of the last two arguments must draw and count nothing. The same triangle with 3
  // and 1 then lights the same pixel, which shows that the black reading was not due to its
  // geometry.
  renderer->draw_user_primitives(PolyArray::PRIM_TRIANGLES, triangle, 0, 1);
  renderer->draw_user_primitives(PolyArray::PRIM_TRIANGLES, triangle, 3, 0);
  EXPECT_EQ(pixel(13, 3), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(renderer->frame_polygons, 0u);
  renderer->draw_user_primitives(PolyArray::PRIM_TRIANGLES, triangle, 3, 1);
  EXPECT_EQ(pixel(13, 3), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(renderer->frame_polygons, 1u);
}

TEST_F(RenderizerGLDrawTest, PrimitiveTypesMapToGlModes) {
  // The mapping is static, so no window is opened. A value outside the known types, here 7, falls
  // back to GL_POINTS.
  const std::pair<uint32_t, GLenum> cases[] = {
      {PolyArray::PRIM_POINTS, GL_POINTS},
      {PolyArray::PRIM_LINES, GL_LINES},
      {PolyArray::PRIM_LINE_STRIP, GL_LINE_STRIP},
      {PolyArray::PRIM_TRIANGLES, GL_TRIANGLES},
      {PolyArray::PRIM_TRIANGLE_STRIP, GL_TRIANGLE_STRIP},
      {7, GL_POINTS},
  };
  for (const auto& [type, mode] : cases) {
    EXPECT_EQ(RenderizerGL::primitive_gl_mode(type), mode) << type;
  }
}

// A 2 x 2 pattern in the window's top-left corner: red, green on the top
// row; blue, white below.
class RenderizerGLReadBackTest : public RenderizerGLDrawTest {
 protected:
  void draw_pattern() {
    clear_to(0, 0, 0, 255);
    // Must follow clear_to, which turns the scissor test off.
    glEnable(GL_SCISSOR_TEST);
    // Clearing through a 1 x 1 scissor box sets exactly one pixel, with no vertices or shaders
    // involved. The y values 63 and 62 are the top two rows of a window 64 high, so the pattern
    // needs that height.
    const struct {
      int x, y;
      StateCacheGL::Rgba8 colour;
    } quads[] = {{0, 63, {255, 0, 0, 255}},
                 {1, 63, {0, 255, 0, 255}},
                 {0, 62, {0, 0, 255, 255}},
                 {1, 62, {255, 255, 255, 255}}};
    for (const auto& q : quads) {
      glScissor(q.x, q.y, 1, 1);
      renderer->get_state_cache()->set_clear_color(q.colour);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
  }
};

TEST_F(RenderizerGLReadBackTest, BitmapsReadTopRowFirstInTheirFormat) {
  ASSERT_NE(open(64, 64), nullptr);
  draw_pattern();
  struct Case {
    uint32_t format;
    std::vector<uint8_t> bytes;
  };
  // Packs 5 bits for each colour and 1 for alpha, red highest: opaque red is 31 << 11 | 1 =
  // 0xF801. The bytes are copied in the machine's own order, as they would lie in the bitmap.
  auto word = [](int r, int g, int b, int a) {
    const uint16_t w = static_cast<uint16_t>(r << 11 | g << 6 | b << 1 | a);
    uint8_t bytes[2];
    std::memcpy(bytes, &w, 2);
    return std::vector<uint8_t>{bytes[0], bytes[1]};
  };
  auto join = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // Rows follow each other without padding. The RGB8 bitmap is 12 bytes, two rows of 6, so a read
  // that aligned rows to 4 bytes would shift the second row and run past the end.
  const Case cases[] = {
      {BITMAP_RGBA8, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
      {BITMAP_RGB8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
      // Bit 0 stays clear in the format without alpha.
      {BITMAP_RGB5,
       join({word(31, 0, 0, 0), word(0, 31, 0, 0), word(0, 0, 31, 0), word(31, 31, 31, 0)})},
      {BITMAP_RGB5_A1,
       join({word(31, 0, 0, 1), word(0, 31, 0, 1), word(0, 0, 31, 1), word(31, 31, 31, 1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    BitMap bitmap;
    bitmap.create(c.format, 2, 2);
    renderer->read_pixels(0, 0, bitmap);
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(
        std::vector<uint8_t>(bitmap.get_pixels(), bitmap.get_pixels() + bitmap.get_data_size()),
        c.bytes);
  }
  // The buffer form reads RGBA from (0, 0).
  BitMap bitmap;
  bitmap.create(BITMAP_RGBA8, 2, 2);
  renderer->read_pixels(0, 0, bitmap);
  // Filled with 7, a value that is not in the pattern, so a byte left unwritten would fail the
  // comparison.
  std::vector<uint8_t> buffer(16, 7);
  renderer->read_pixels(2u, 2u, buffer.data());
  EXPECT_EQ(buffer, std::vector<uint8_t>(bitmap.get_pixels(), bitmap.get_pixels() + 16));
}

// The four colours differ, so the order of the pixels shows any flip: had the rows been swapped,
// blue would come first and not red.
TEST_F(RenderizerGLReadBackTest, CaptureReplacesTheTexturePixels) {
  ASSERT_NE(open(64, 64), nullptr);
  const uint32_t id = renderer->create_dynamic_texture(2, 2, false);
  ASSERT_NE(id, 0u);
  draw_pattern();
  renderer->capture_to_texture(0, 0, 2, 2, id);
  TextureGL* record = renderer->get_texture_gl(id);
  ASSERT_NE(record, nullptr);
  std::vector<uint8_t> pixels = texture_pixels(record->get_name(), GL_TEXTURE_2D);
  // The bitmap's top row is the texture's first row.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255,
                                          255, 255}));
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
