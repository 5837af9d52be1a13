// What the OpenGL back end answers to the front end's display queries: the
// device description, the mode list, the video error of a refused mode and
// the frame-skip test of a hidden or minimised window.
#include <GL/gl.h>
#include <SDL.h>

#include <string>

#include <gtest/gtest.h>

#include "core_engine/platform/desktop/platform_window.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using RenderizerGLDisplayQueriesTest = OpenRendererTest;

TEST_F(RenderizerGLDisplayQueriesTest, DescriptionAndModeListComeFromTheBackEnd) {
  Renderizer* front = Renderizer::create_renderer("opengl", 0, nullptr);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->get_video_device_description(), "");
  renderer = dynamic_cast<RenderizerGL*>(front);
  ASSERT_TRUE(renderer->open_display(64, 48, 32, false, false));
  EXPECT_EQ(front->get_video_device_description(),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  EXPECT_EQ(front->get_video_mode_list().size(), renderer->get_video_modes().size());
  // A mode the display can take whole joins the list, full screen.
  ASSERT_TRUE(front->set_display_mode(800, 600, 32, false));
  bool listed = false;
  for (const VideoMode& mode : front->get_video_mode_list()) {
    listed = listed || (mode.width == 800 && mode.height == 600 && mode.fullscreen != 0);
  }
  EXPECT_TRUE(listed);
}

TEST_F(RenderizerGLDisplayQueriesTest, ARefusedModeSetsTheErrorUntilItIsRead) {
  ASSERT_NE(open(64, 48), nullptr);
  Renderizer* front = renderer;
  EXPECT_EQ(front->take_video_error().code, Renderizer::VIDEO_ERROR_NONE);
  EXPECT_FALSE(front->set_display_mode(64, 48, 32, false));
  Renderizer::VideoError error = front->take_video_error();
  EXPECT_EQ(error.code, Renderizer::VIDEO_ERROR_SAME_MODE);
  EXPECT_EQ(error.text, "The video mode is already set");
  error = front->take_video_error();
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(error.text, "");
  // A success leaves no error behind.
  EXPECT_TRUE(front->set_display_mode(72, 48, 32, false));
  EXPECT_EQ(front->take_video_error().code, 0);
}

TEST_F(RenderizerGLDisplayQueriesTest, HiddenAndMinimisedWindowsSkipFrames) {
  ASSERT_NE(open(64, 48), nullptr);
  EXPECT_FALSE(renderer->is_frame_skipped());
  SDL_HideWindow(get_window());
  EXPECT_TRUE(renderer->is_frame_skipped());
  SDL_ShowWindow(get_window());
  EXPECT_FALSE(renderer->is_frame_skipped());
  SDL_MinimizeWindow(get_window());
  SDL_PumpEvents();
  if (SDL_GetWindowFlags(get_window()) & SDL_WINDOW_MINIMIZED) {
    EXPECT_TRUE(renderer->is_frame_skipped());
  }
  SDL_RestoreWindow(get_window());
}

}  // namespace
