// Panels and pix panels drawn by the OpenGL back end into a 64 x 64 window;
// pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;

// An XPM image: the first string gives 4 columns, 4 rows, 2 colours and 1 character a pixel, then
// come the two colours and the four rows. Red fills the top left and bottom right quarters, blue
// the other two.
const char* const kQuarters[] = {
    "4 4 2 1", "r c #FF0000", "b c #0000FF", "rrbb", "rrbb", "bbrr", "bbrr",
};

class PanelPixelsGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    // Screen keeps its previous size beyond a single object, so it is reset before and after a
    // test to keep one test's size from reaching the next.
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(64, 64);
  }
  void TearDown() override {
    // The screen and its draw area go while the renderer is still there, before the base class
    // tears down.
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so y = 8 from the top is read at row 55.
    glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  std::unique_ptr<Screen> screen;
};

TEST_F(PanelPixelsGLTest, HalfAlphaBackgroundBlendsOverBlack) {
  Panel panel;
  panel.set_pos(8, 8);
  panel.set_size(32, 32);
  panel.set_background(RGBA_Color(200, 100, 50, 255));
  panel.set_background_alpha(128);
  ASSERT_FALSE(screen->add_child(&panel));
  screen->draw_tree();
  const Pixel inside = gui_pixel(20, 20);
  // Alpha 128 of 255 keeps about half of the colour over black: 200 * 128 / 255 is about 100, and
  // 100 and 50 become about 50 and 25. The tolerance of 3 allows for rounding.
  EXPECT_NEAR(inside[0], 100, 3);
  EXPECT_NEAR(inside[1], 50, 3);
  EXPECT_NEAR(inside[2], 25, 3);
  const Pixel outside = gui_pixel(50, 50);
  EXPECT_EQ(outside[0], 0);
}

TEST_F(PanelPixelsGLTest, PixPanelShowsItsXpmPixels) {
  PixPanel pix(kQuarters, std::size(kQuarters));
  pix.set_pos(0, 0);
  ASSERT_FALSE(screen->add_child(&pix));
  // Stretches the 4 x 4 image to 32 x 32, so a texel covers 8 x 8 pixels and a quarter 16 x 16.
  // The spots at 8 and 24 are the middles of the quarters, where the filter mixes texels of one
  // colour.
  pix.set_size(32, 32);
  ASSERT_TRUE(pix.is_registered());
  screen->draw_tree();
  struct Spot {
    int x, y;
    Pixel want;
  };
  // Texel centres: the linear filter blends the edges with their neighbours.
  for (const Spot& s : {Spot{8, 8, {255, 0, 0, 255}}, Spot{24, 8, {0, 0, 255, 255}},
                        Spot{8, 24, {0, 0, 255, 255}}, Spot{24, 24, {255, 0, 0, 255}}}) {
    SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
    const Pixel p = gui_pixel(s.x, s.y);
    EXPECT_NEAR(p[0], s.want[0], 8);
    EXPECT_NEAR(p[1], s.want[1], 8);
    EXPECT_NEAR(p[2], s.want[2], 8);
  }
}

}  // namespace
