// A vertical splitter drawn by the OpenGL back end into a 64 x 64 window;
// pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/splitter.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;

class SplitterGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    // The remembered size is cleared before the new screen exists, so the 64 x 64 set below does
    // not meet one from an earlier test.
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
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Flips the row, as OpenGL's row 0 is the bottom one: y = 28 is read at 35.
    glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  std::unique_ptr<Screen> screen;
};

TEST_F(SplitterGLTest, RedAboveAndBlueBelowTheSeparatorRow) {
  Splitter splitter(1);
  splitter.get_first()->set_background(RGBA_Color(255, 0, 0, 255));
  splitter.get_second()->set_background(RGBA_Color(0, 0, 255, 255));
  ASSERT_FALSE(screen->add_child(&splitter));
  splitter.set_pos(0, 0);
  // The position is a percentage of the splitter's height less the separator, not a pixel row.
  struct Case {
    int32_t height;
    int32_t position;
  };
  // The second case is shorter than the window, so a row worked out from the window's height
  // instead of the splitter's would show up.
  for (const Case& c : {Case{64, 50}, Case{48, 25}}) {
    SCOPED_TRACE(c.height);
    splitter.set_size(64, c.height);
    splitter.set_separator_pos(c.position, true);
    glClear(GL_COLOR_BUFFER_BIT);
    screen->draw_tree();
    // The separator takes 4 rows, which are left out before the percentage is applied, and the
    // cast drops any fraction. Height 64 at 50 gives 0.5 * 60 = 30; height 48 at 25 gives 0.25 *
    // 44 = 11.
    const int32_t row = static_cast<int32_t>(static_cast<float>(c.position) / 100.0f *
                                             static_cast<float>(c.height - 4));
    ASSERT_EQ(splitter.get_separator()->get_pos_y(), row);
    const Pixel above = gui_pixel(32, row - 2);
    // The separator covers row to row + 3, so both samples keep clear of its edges. For row 30
    // they are rows 28 and 36, for row 11 rows 9 and 17.
    const Pixel below = gui_pixel(32, row + 6);
    EXPECT_EQ(above[0], 255);
    EXPECT_EQ(above[2], 0);
    EXPECT_EQ(below[0], 0);
    EXPECT_EQ(below[2], 255);
  }
}

}  // namespace
