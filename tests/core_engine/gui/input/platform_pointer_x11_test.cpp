/*
 * Checks on a real X pointer that warps move it, that a held button stops them, and that unlocking
 * returns it to where the lock began. The fixture opens a small window once X11 is known to be in
 * use; the tests then compare the system pointer before and after calls on the importer.
 */
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// Run by CTest under Xvfb ("core_gui_input.x11"); skipped without an X
// display, where no system pointer moves.
class PlatformPointerX11Test : public PlatformInputTest {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && std::strcmp(driver, "x11") != 0) GTEST_SKIP() << "video driver is " << driver;
    PlatformInputTest::SetUp();
    ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
    // The environment may leave the driver open, so what SDL really chose can be checked only
    // after video has started.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) GTEST_SKIP() << "not on X11";
    frame();
  }
  // The system pointer in window coordinates.
  Point pointer() {
    int wx = 0;
    int wy = 0;
    int mx = 0;
    int my = 0;
    get_window_position(&wx, &wy);
    get_mouse_position(&mx, &my);
    // Desktop position minus window position: a pointer at 110, 70 over a window at 100, 50 gives
    // 10, 20.
    return Point(mx - wx, my - wy);
  }
};

TEST_F(PlatformPointerX11Test, WarpsMoveThePointerUnlessAButtonIsHeld) {
  dispatcher->set_mouse_pos(Point(10, 20));
  EXPECT_EQ(pointer().x, 10);
  EXPECT_EQ(pointer().y, 20);
  frame();
  push(button(true, SDL_BUTTON_LEFT, 10, 20));
  frame();
  // Without a held button the refusal checked below would prove nothing, so the test stops here.
  ASSERT_EQ(dispatcher->get_held_buttons(), 1);
  dispatcher->set_mouse_pos(Point(30, 40));
  EXPECT_EQ(pointer().x, 10);
  EXPECT_EQ(pointer().y, 20);
  push(button(false, SDL_BUTTON_LEFT, 10, 20));
  frame();
  dispatcher->set_mouse_pos(Point(30, 40));
  EXPECT_EQ(pointer().x, 30);
  EXPECT_EQ(pointer().y, 40);
  frame();
}

TEST_F(PlatformPointerX11Test, LockHidesThePointerAndUnlockBringsItBack) {
  dispatcher->set_mouse_pos(Point(12, 14));
  push(button(true, SDL_BUTTON_LEFT, 12, 14));
  frame();
  dispatcher->lock_cursor();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  // Goes directly through the window layer, so the pointer is really elsewhere when the unlock has
  // to bring it back.
  warp_mouse(40, 30);
  EXPECT_EQ(pointer().x, 40);
  // Back to where the lock began, the held button notwithstanding.
  dispatcher->unlock_cursor();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(pointer().x, 12);
  EXPECT_EQ(pointer().y, 14);
  push(button(false, SDL_BUTTON_LEFT, 12, 14));
  frame();
}

}  // namespace
