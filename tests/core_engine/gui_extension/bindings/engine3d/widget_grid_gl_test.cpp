// A widget grid drawn by the OpenGL back end; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/icon_grid.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;
constexpr int kW = 160;
constexpr int kH = 96;

// Fixture with a 160 x 96 window cleared to black and a screen of the same size, whose style is
// left as it comes.
class WidgetGridGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kW, kH), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kW, kH);
  }
  void TearDown() override {
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Rows are mirrored because OpenGL counts them from the bottom: y = 0 reads row 95.
    glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  std::unique_ptr<Screen> screen;
};

TEST_F(WidgetGridGLTest, AnIconShowsInItsCell) {
  IconGrid grid;
  grid.set_child_dimensions(40, 40);
  // Four columns by two rows of 40-pixel cells make 160 x 80, which leaves 16 rows of the window
  // below the grid.
  grid.set_dimensions(4, 2);
  grid.set_pos(0, 0);
  ASSERT_FALSE(screen->add_child(&grid));
  grid.set_size(160, 80);
  Panel icon;
  icon.set_background(RGBA_Color(0, 200, 100, 255));
  // Column 2, row 1, both counted from zero: the cell starts at 2 * 40 = 80 across and 40 down.
  grid.add_child_to_grid(2, 1, &icon);
  icon.set_size(40, 40);
  screen->draw_tree();
  struct Spot {
    int x, y;
    bool inside;
  };
  // The cell covers x 80 to 119 and y 40 to 79. The first three spots lie in it; the next four lie
  // just past its left, right, top and bottom sides, and the last is in the first cell.
  for (const Spot& s :
       {Spot{81, 41, true}, Spot{100, 60, true}, Spot{118, 78, true}, Spot{78, 60, false},
        Spot{121, 60, false}, Spot{100, 38, false}, Spot{100, 82, false}, Spot{20, 20, false}}) {
    SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
    const Pixel p = gui_pixel(s.x, s.y);
    if (s.inside) {
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[1], 200);
      EXPECT_EQ(p[2], 100);
    } else {
      // Green alone tells the icon from its surroundings, since the icon has 200 of it.
      EXPECT_EQ(p[1], 0);
    }
  }
  // Both widgets are locals, so the icon leaves the grid and then the grid leaves the screen
  // before they are destroyed.
  icon.unparent();
  grid.unparent();
}

}  // namespace
