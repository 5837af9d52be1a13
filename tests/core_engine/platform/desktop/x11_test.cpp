/*
 * Exercises cursors, pointer control and window borders against a real X server, comparing each
 * result with SDL's own state. The fixture opens a window per test and skips when X is not in use;
 * it destroys the window afterwards but leaves video running. The test that stops video therefore
 * has to stay last.
 */
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/filereaders/xpm_reader.h"
#include "core_engine/platform/desktop/platform_cursor.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"

// Run by CTest under Xvfb ("core_platform_desktop.x11"); skipped without an
// X display. Video stays up between tests: Mesa under Xvfb runs out of X
// connections when video restarts many times in one process.
class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // An unset variable lets SDL choose a driver, so the driver in use is checked again once the
    // window exists.
    if (driver && std::strcmp(driver, "x11") != 0) GTEST_SKIP() << "video driver is " << driver;
    ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) GTEST_SKIP() << "not on X11";
  }
  void TearDown() override {
    destroy_window();
    platform_event_queue().clear();
  }
};

TEST_F(X11Test, CursorFromRgbaAndRgbPixelsBecomesCurrent) {
  std::vector<unsigned char> rgba(32 * 32 * 4, 0);
  // Alpha is the fourth byte of a pixel and a step of 8 bytes skips every second pixel, so columns
  // alternate between opaque black and fully transparent.
  for (size_t i = 3; i < rgba.size(); i += 8) rgba[i] = 255;
  std::vector<unsigned char> rgb(8 * 8 * 3, 200);
  // Both hot spot values lie outside the 0 to 31 range of the image, and SDL refuses such a cursor
  // unless they are brought inside first.
  PlatformCursor with_alpha = create_cursor(rgba.data(), 32, 32, 4, 40, -5);  // hot spot clamped
  PlatformCursor without_alpha = create_cursor(rgb.data(), 8, 8, 3, 1, 1);
  ASSERT_TRUE(with_alpha.has_image()) << SDL_GetError();
  ASSERT_TRUE(without_alpha.has_image()) << SDL_GetError();
  EXPECT_EQ(with_alpha.get_pixels(), rgba.data());

  EXPECT_TRUE(set_cursor(with_alpha));
  EXPECT_EQ(SDL_GetCursor(), with_alpha.get());
  EXPECT_TRUE(set_cursor(without_alpha));
  EXPECT_EQ(SDL_GetCursor(), without_alpha.get());

  show_cursor(false);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  show_cursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

  // Destroys the cursor that is current at this moment. The record is emptied, so setting it again
  // fails instead of using a freed handle.
  destroy_cursor(without_alpha);
  EXPECT_FALSE(without_alpha.has_image());
  EXPECT_FALSE(set_cursor(without_alpha));
}

TEST_F(X11Test, CursorFromAnXpmImage) {
  static const char* const arrow[] = {
      "4 4 3 1", "  c None", ". c #000000", "X c #FFFFFF", ".   ", "..  ", ".X. ", "... ",
  };
  XPMReader reader(arrow, sizeof arrow / sizeof arrow[0]);
  ASSERT_TRUE(reader.decode(0));
  ASSERT_EQ(reader.get_width(), 4);
  const uint8_t* px = reader.get_data();
  EXPECT_EQ(px[3], 255);                // "." is opaque
  EXPECT_EQ(px[4 * 1 + 3], 0);          // "None" is transparent
  // Row 2, column 1 is pixel 2 * 4 + 1 = 9, so its red byte sits at index 36.
  EXPECT_EQ(px[(2 * 4 + 1) * 4], 255);  // "X" is white
  PlatformCursor cursor = create_cursor(px, reader.get_width(), reader.get_height(), 4, 0, 0);
  ASSERT_TRUE(cursor.has_image()) << SDL_GetError();
  EXPECT_TRUE(set_cursor(cursor));
  EXPECT_EQ(SDL_GetCursor(), cursor.get());
}

TEST_F(X11Test, WarpMovesThePointerIntoTheWindow) {
  int wx = 0;
  int wy = 0;
  get_window_position(&wx, &wy);
  warp_mouse(10, 20);
  int mx = 0;
  int my = 0;
  get_mouse_position(&mx, &my);
  // Warping takes window coordinates while the position read back is in desktop coordinates, hence
  // the added window origin.
  EXPECT_EQ(mx, wx + 10);
  EXPECT_EQ(my, wy + 20);
  pump_events();
}

TEST_F(X11Test, MouseCanBeDetachedAndAttachedAgain) {
  // X handles the raise asynchronously, so events are pumped before the mouse is captured.
  SDL_RaiseWindow(get_window());
  pump_events();
  // The senses are opposite: detaching the mouse turns SDL's relative mode on, and attaching it
  // turns that mode off.
  EXPECT_TRUE(associate_mouse(false));
  EXPECT_TRUE(SDL_GetRelativeMouseMode());
  EXPECT_TRUE(associate_mouse(true));
  EXPECT_FALSE(SDL_GetRelativeMouseMode());
}

TEST_F(X11Test, FullScreenWithoutSuchModeAndStyleMaskDropTheBorder) {
  ASSERT_TRUE(set_video_mode(333, 222, true));
  EXPECT_TRUE(SDL_GetWindowFlags(get_window()) & SDL_WINDOW_BORDERLESS);
  ASSERT_TRUE(set_video_mode(128, 96, false));
  EXPECT_FALSE(SDL_GetWindowFlags(get_window()) & SDL_WINDOW_BORDERLESS);
  // A style of 0 removes the border and 7 brings it back, both on the same window and without
  // losing the context.
  set_window_style(0);
  EXPECT_TRUE(SDL_GetWindowFlags(get_window()) & SDL_WINDOW_BORDERLESS);
  set_window_style(7);
  EXPECT_FALSE(SDL_GetWindowFlags(get_window()) & SDL_WINDOW_BORDERLESS);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), get_gl_context());
}

// Last: it stops video, which X11 under Xvfb does not always survive.
TEST_F(X11Test, CursorOutlivingVideoIsDroppedSafely) {
  std::vector<unsigned char> rgba(4 * 4 * 4, 255);
  PlatformCursor cursor = create_cursor(rgba.data(), 4, 4, 4, 0, 0);
  ASSERT_TRUE(cursor.has_image());
  uint64_t session = get_video_session();
  stop_video();  // SDL frees every cursor
  // The session number changes when video stops, which sets records made earlier apart from
  // current ones. The handle in this record now points at a freed cursor, so set_cursor must
  // refuse it.
  EXPECT_NE(get_video_session(), session);
  EXPECT_FALSE(set_cursor(cursor));
}  // the record's destructor must not free the cursor again
