// A colour selector drawn by the OpenGL back end into a 64 x 64 window;
// pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/color_selector.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;

// The screen belongs to the fixture, while the selector is a local of the test and so is destroyed
// before TearDown() releases the screen.
class ColorSelectorGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(64, 64);
  }
  void TearDown() override {
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  static Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Row 0 from the top is GL's row 63.
    glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  std::unique_ptr<Screen> screen;
};

TEST_F(ColorSelectorGLTest, SelectedSwatchHasAWhiteFrameAroundItsColour) {
  ColorSelector selector;
  // With 16-pixel buttons, swatch n starts at x = 16 * n, so both swatches fit in the first row of
  // the 64-pixel width.
  selector.set_button_size(16);
  ASSERT_FALSE(screen->add_child(&selector));
  selector.set_pos(0, 0);
  selector.set_size(64, 32);
  selector.add_color("#FF0000", 1);
  selector.add_color("#0000FF", 2);
  // The selection is made with the same string that was passed to add_color().
  selector.set_selected_color("#0000FF");
  screen->draw_tree();

  // Swatch 1 (selected) at x 16: white frame, blue centre.
  const Pixel frame = gui_pixel(16 + 1, 1);
  // All three channels must be high: the swatch's own blue would pass the third check alone.
  EXPECT_GT(frame[0], 250);
  EXPECT_GT(frame[1], 250);
  EXPECT_GT(frame[2], 250);
  const Pixel centre = gui_pixel(16 + 7, 7);
  EXPECT_LT(centre[0], 5);
  EXPECT_LT(centre[1], 5);
  EXPECT_GT(centre[2], 250);
  // Swatch 0: red centre, no white frame.
  const Pixel red = gui_pixel(7, 7);
  EXPECT_GT(red[0], 250);
  EXPECT_LT(red[2], 5);
  // Green tells the two cases apart here. It is 0 in a red swatch and 255 in a white frame, while
  // the red channel is 255 in both.
  EXPECT_LT(gui_pixel(1, 1)[1], 5);
}

}  // namespace
