// Sliders with their default styles drawn by the OpenGL back end; pixels
// read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/h_slider.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 40;
// The slider covers the upper half of the 40-row window.
constexpr int kSliderHeight = 20;
// Centre colours of the default panel and grabber styles.
constexpr int kPanel = 160;
constexpr int kGrabber = 190;

class SliderGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kWidth, kHeight);
    ASSERT_FALSE(screen->add_child(&slider));
    slider.set_pos(0, 0);
    slider.set_size(kWidth, kSliderHeight);
  }
  void TearDown() override {
    // The slider is a plain member and outlives the screen, so it is taken out of the tree before
    // the screen is destroyed.
    slider.unparent();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  int grey(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Rows are flipped because OpenGL counts from the bottom: row 10 of the window is read at y =
    // 29.
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    // Equal channels let red stand for the grey level. The check is not fatal, so a coloured pixel
    // is reported with its place and the test goes on.
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
    return p[0];
  }
  void redraw() {
    glClear(GL_COLOR_BUFFER_BIT);
    slider.queue_redraw();
    screen->draw_tree();
  }

  std::unique_ptr<Screen> screen;
  // Built with the fixture, and therefore before SetUp opens the window.
  HSlider slider;
};

TEST_F(SliderGLTest, GrabberSitsAtItsComputedPosition) {
  slider.get_range()->set_val(50);
  redraw();
  const int32_t pos = slider.get_grabber_pos();
  const int32_t length = slider.get_grabber_length();
  // The grabber is as long as the slider is high, which makes 20 pixels here; its middle is then
  // at pos + 10.
  ASSERT_EQ(length, kSliderHeight);
  EXPECT_NEAR(grey(pos + length / 2, kSliderHeight / 2), kGrabber, 3);
  // Ten pixels before the grabber and ten past its end the panel must show, so the drawn grabber
  // agrees with the reported position and length at both ends.
  EXPECT_NEAR(grey(pos - 10, kSliderHeight / 2), kPanel, 3);
  EXPECT_NEAR(grey(pos + length + 10, kSliderHeight / 2), kPanel, 3);
}

TEST_F(SliderGLTest, NoSpanAndNoPaddingDrawsNoGrabber) {
  Range full(0, 0, 100, 1, 100);
  slider.set_range(&full);
  redraw();
  // Columns 2, 100 and 197 test both ends and the middle, since a grabber could be left over at
  // either end.
  for (int x : {2, kWidth / 2, kWidth - 3}) EXPECT_NEAR(grey(x, kSliderHeight / 2), kPanel, 3);
}

TEST_F(SliderGLTest, NoSpanWithPaddingFillsTheTrack) {
  Range full(0, 0, 100, 1, 100);
  slider.set_range(&full);
  slider.set_border_padding(3);
  redraw();
  EXPECT_EQ(slider.get_grabber_pos(), 3);
  // A padding of 3 on both sides leaves 200 - 6 = 194 pixels, columns 3 to 196.
  EXPECT_EQ(slider.get_grabber_length(), kWidth - 6);
  for (int x : {20, kWidth / 2, kWidth - 20}) {
    EXPECT_NEAR(grey(x, kSliderHeight / 2), kGrabber, 3);
  }
  // The 3-pixel margins keep the panel.
  EXPECT_NEAR(grey(1, kSliderHeight / 2), kPanel, 3);
  // Column 198 is past the grabber's last column, 196.
  EXPECT_NEAR(grey(kWidth - 2, kSliderHeight / 2), kPanel, 3);
  // The padding holds vertically too: row 1 is above the grabber's first row, 3.
  EXPECT_NEAR(grey(kWidth / 2, 1), kPanel, 3);
}

}  // namespace
