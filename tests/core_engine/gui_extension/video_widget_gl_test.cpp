// A film drawn by the OpenGL back end; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/video_widget.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/gui_extension/video_film.h"
#include "tests/support/temp_dir.h"

namespace {

// The window has the film's own size, so a widget that fills it shows the picture unscaled and the
// centre pixel is the centre of the film.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

class VideoWidgetGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    // Black here differs from the widget's own background, so a pixel that only glClear has
    // touched can't pass for one the widget has drawn.
    cache->set_clear_color({0, 0, 0, 255});
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
  }
  void TearDown() override {
    timer.reset();
    clock.reset();
    OpenRendererTest::TearDown();
  }
  std::array<int, 3> gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so y is flipped: y 0 reads row 47 and y 47 reads row 0.
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }

  TempDir temp;
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
};

TEST_F(VideoWidgetGLTest, EachHalfSecondShowsItsColour) {
  ASSERT_TRUE(renderer->supports_video());
  const std::string film =
      video_film::write_film(temp.file("film.ogv"), video_film::banded(2, false));
  Screen::reset_previous_size_for_tests();
  Screen screen;
  screen.set_draw_area(new Drawable_GUIMesh());
  screen.set_size(kWidth, kHeight);
  VideoWidget widget;
  ASSERT_FALSE(screen.add_child(&widget));
  widget.set_size(kWidth, kHeight);
  widget.set_background_color(RGBA_Color(10, 20, 30, 255));
  widget.play(film);
  ASSERT_TRUE(widget.is_playing());

  // The bands seen at the centre, in order, each once.
  std::vector<size_t> bands;
  // 200 frames of 16 ms are 3.2 s of the manual clock, enough for the 2 s film; the bound ends the
  // loop if the film never does.
  for (int frame = 0; frame < 200 && widget.is_playing(); ++frame) {
    clock->advance_milliseconds(16);
    timer->update();
    // The timer update may have ended the film, and then there is no picture left to look at.
    if (!widget.is_playing()) break;
    glClear(GL_COLOR_BUFFER_BIT);
    screen.queue_redraw_childs();
    screen.draw_tree();
    renderer->end_frame();
    const auto seen = gui_pixel(kWidth / 2, kHeight / 2);
    for (size_t b = 0; b < 4; ++b) {
      const auto& c = video_film::colours()[b];
      // The four colours lie at least 180 apart in some channel, so a tolerance of 16 can match
      // one band at most.
      if (std::abs(seen[0] - c[0]) < 16 && std::abs(seen[1] - c[1]) < 16 &&
          std::abs(seen[2] - c[2]) < 16) {
        // A band stays up for many frames and is noted only when it changes; a band that came back
        // later would be noted twice and fail the comparison.
        if (bands.empty() || bands.back() != b) bands.push_back(b);
      }
    }
  }
  EXPECT_FALSE(widget.is_playing());
  EXPECT_EQ(bands, (std::vector<size_t>{0, 1, 2, 3}));

  // Afterwards the background colour.
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear left the window black, so 10, 20, 30 can come only from the widget drawing itself
  // without a film.
  screen.queue_redraw_childs();
  screen.draw_tree();
  const auto after = gui_pixel(kWidth / 2, kHeight / 2);
  EXPECT_EQ(after, (std::array<int, 3>{10, 20, 30}));
  // The widget lives on the stack and leaves the screen's tree before either is destroyed.
  widget.unparent();
}

}  // namespace
