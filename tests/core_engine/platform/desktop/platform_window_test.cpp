/*
 * Opens real SDL windows with an OpenGL context and checks size, title, position, video mode,
 * cursors and pixels by asking SDL and GL directly as well as by return values. The window and its
 * context are process-wide state reached through getters, so the fixture tears them down after
 * each of its tests, along with the event queue. Tests that draw read the back buffer before it is
 * presented. The last three tests use no fixture and clean up by hand or through the lifetime of a
 * helper window.
 */
#include <GL/gl.h>
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/platform/desktop/platform_api.h"
#include "core_engine/platform/desktop/platform_cursor.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/support/gl_test_window.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A window left open would make the next test's create_window fail, because a second window is
    // refused; leftover events would likewise reach the next test.
    destroy_window();
    platform_event_queue().clear();
  }
};

struct Pixel {
  int r, g, b, a;
};

// Coordinates count from the bottom-left corner, as GL does. One RGBA pixel fills exactly the four
// bytes of the array.
Pixel read_back_buffer(int x, int y) {
  unsigned char p[4] = {};
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

// The tolerance of 1 allows for rounding when float colours become bytes: 0.5 * 255 is 127.5,
// which may be stored as 127 or 128.
void expect_near(const Pixel& got, const Pixel& want) {
  EXPECT_NEAR(got.r, want.r, 1);
  EXPECT_NEAR(got.g, want.g, 1);
  EXPECT_NEAR(got.b, want.b, 1);
  EXPECT_NEAR(got.a, want.a, 1);
}

}  // namespace

TEST_F(WindowTest, ClearedBackBufferReadsBackBeforePresenting) {
  ASSERT_TRUE(platform_create_gl_window(64, 48, 32, 0, 0));
  ASSERT_NE(get_window(), nullptr);
  ASSERT_NE(get_gl_context(), nullptr);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), get_gl_context());

  int depth = 0;
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
  EXPECT_GE(depth, 24);
  int profile = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Has to run before the swap, after which the contents of the back buffer are undefined.
  expect_near(read_back_buffer(0, 0), {64, 128, 191, 255});
  // The far corner (64 - 1, 48 - 1) shows that the drawable covers the full requested size.
  expect_near(read_back_buffer(63, 47), {64, 128, 191, 255});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  platform_swap_buffers();
}

TEST_F(WindowTest, MultisampledWindowHasTheSamplesAskedFor) {
  ASSERT_TRUE(create_window(32, 32, 32, 0, 4));
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(samples, 4);
}

TEST_F(WindowTest, OnlyOneWindowAndOnlyValidSizes) {
  // Bad sizes are tried while no window exists, so the refusal cannot come from the one-window
  // rule tested below.
  EXPECT_FALSE(create_window(0, 48, 32, 0, 0));
  EXPECT_FALSE(create_window(64, -1, 32, 0, 0));
  EXPECT_EQ(get_window(), nullptr);
  ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
  SDL_Window* first = get_window();
  EXPECT_FALSE(create_window(64, 48, 32, 0, 0));
  EXPECT_EQ(get_window(), first);
}

TEST_F(WindowTest, WithoutWindowEveryCallIsHarmless) {
  EXPECT_FALSE(set_video_mode(800, 600, false));
  EXPECT_FALSE(make_context_current());
  set_window_title("x");
  set_window_style(7);
  present_frame();
  center_window();
  warp_mouse(1, 1);
  // Starting at -1 proves that zeros are written when there is no window, rather than the outputs
  // being left alone.
  int x = -1;
  int y = -1;
  get_window_position(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  platform_destroy_gl_context();
}

TEST_F(WindowTest, VideoModesSwitchBetweenWindowAndBorderlessFullScreen) {
  ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
  // No display mode of this size exists: the window takes the size (the
  // border is checked under X11; the offscreen driver has none).
  ASSERT_TRUE(platform_resize_window(320, 200, true));
  EXPECT_TRUE(is_fullscreen());
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(get_window(), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);

  ASSERT_TRUE(set_video_mode(128, 96, false));
  EXPECT_FALSE(is_fullscreen());
  SDL_GetWindowSize(get_window(), &w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 96);

  // A zero width is refused, and the window and context from the previous mode must stay usable.
  EXPECT_FALSE(set_video_mode(0, 96, false));
  // The context still draws after the changes.
  EXPECT_EQ(SDL_GL_GetCurrentContext(), get_gl_context());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  expect_near(read_back_buffer(0, 0), {255, 0, 0, 255});
}

TEST_F(WindowTest, TitleIsSetAsAscii) {
  ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
  platform_set_window_title("Orvane 1.0");
  EXPECT_STREQ(SDL_GetWindowTitle(get_window()), "Orvane 1.0");
  // Each byte outside ASCII becomes one question mark, so the two UTF-8 bytes of a single accented
  // letter give two.
  set_window_title("Caf\xC3\xA9");
  EXPECT_STREQ(SDL_GetWindowTitle(get_window()), "Caf??");
  set_window_title(nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(get_window()), "");
}

TEST_F(WindowTest, CenteringPutsTheWindowInTheMiddleOfItsDisplay) {
  ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
  SDL_Rect bounds;
  ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(get_window()), &bounds), 0);
  center_window();
  int x = 0;
  int y = 0;
  get_window_position(&x, &y);
  // On a 1024 by 768 display at 0, 0 this expects x = (1024 - 64) / 2 = 480 and y = (768 - 48) / 2
  // = 360. Adding the origin of the bounds covers displays placed elsewhere on the desktop.
  EXPECT_EQ(x, bounds.x + (bounds.w - 64) / 2);
  EXPECT_EQ(y, bounds.y + (bounds.h - 48) / 2);
}

// The offscreen driver has no cursors and no pointer: every call answers
// without a cursor and without failing.
TEST_F(WindowTest, CursorsAndPointerFailGracefullyWithoutSupport) {
  ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
  // The driver is known once video runs, so the window comes first; before that SDL answers null,
  // which strcmp cannot take.
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") != 0)
    GTEST_SKIP() << "this driver has cursors; the X11 tests cover them";
  std::vector<unsigned char> pixels(16 * 16 * 4, 255);
  PlatformCursor cursor = platform_create_cursor(pixels.data(), 16, 16, 4, 0, 0);
  EXPECT_FALSE(cursor.has_image());
  // The record keeps the caller's own pixel address even when no cursor could be made.
  EXPECT_EQ(cursor.get_pixels(), pixels.data());
  EXPECT_FALSE(platform_set_cursor(cursor));
  destroy_cursor(cursor);
  platform_show_cursor(false);
  platform_show_cursor(true);
  EXPECT_FALSE(associate_mouse(false));
  warp_mouse(10, 10);
}

TEST(PlatformCursor, BadImagesGiveNoCursor) {
  // Big enough for the 300-pixel-wide case as well, so that case is backed by real memory and
  // differs from a good image in its width alone.
  std::vector<unsigned char> pixels(300 * 300 * 4, 255);
  struct Case {
    const void* pixels;
    int width, height, bytes_per_pixel;
  };
  const Case cases[] = {
      {pixels.data(), 16, 16, 2}, {pixels.data(), 16, 16, 5}, {nullptr, 16, 16, 4},
      {pixels.data(), 0, 16, 4},  {pixels.data(), 16, -3, 4}, {pixels.data(), 300, 16, 4},
  };
  for (const Case& c : cases) {
    PlatformCursor cursor = create_cursor(c.pixels, c.width, c.height, c.bytes_per_pixel, 0, 0);
    EXPECT_FALSE(cursor.has_image());
    EXPECT_FALSE(set_cursor(cursor));
  }
  destroy_window();
}

TEST(GlDebugContext, ContextFlagsCarryTheDebugBitExactlyWhenAsked) {
  // Asking for debug on, off and on again shows that neither setting sticks from one window to the
  // next.
  for (bool debug : {true, false, true}) {
    SCOPED_TRACE(debug);
    GlTestWindow window(32, 32, 0, debug);
    ASSERT_TRUE(window.is_open());
    EXPECT_EQ(get_gl_debug_context(), debug);
    GLint flags = GlTestWindow::get_integer(GL_CONTEXT_FLAGS);
    EXPECT_EQ((flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0, debug);
  }
  // The last window asked for debug and is destroyed by now, so the setting must end with the
  // window.
  EXPECT_FALSE(get_gl_debug_context());
}

TEST(GlProcAddress, FailingNamesAnswerNullAndOthersStillResolve) {
  GlTestWindow window(16, 16);
  ASSERT_TRUE(window.is_open());
  EXPECT_NE(platform_get_gl_proc_address("glBindBufferARB"), nullptr);
  // The dispatcher answers even a name no driver has: hence the seam.
  EXPECT_NE(get_gl_proc_address("glNoSuchEntryPointEXT"), nullptr);
  EXPECT_EQ(platform_get_gl_proc_address(nullptr), nullptr);

  set_failing_gl_proc_names({"glBindBufferARB", "glBlitFramebufferEXT"});
  EXPECT_EQ(get_gl_proc_address("glBindBufferARB"), nullptr);
  EXPECT_EQ(get_gl_proc_address("glBlitFramebufferEXT"), nullptr);
  // This name is a prefix of a failing one and still resolves, so names have to be compared whole.
  EXPECT_EQ(get_gl_proc_address("glBindBuffer"), SDL_GL_GetProcAddress("glBindBuffer"));

  // An empty list lifts the failures, which would otherwise carry over to later lookups in this
  // process.
  set_failing_gl_proc_names({});
  EXPECT_NE(get_gl_proc_address("glBindBufferARB"), nullptr);
}
