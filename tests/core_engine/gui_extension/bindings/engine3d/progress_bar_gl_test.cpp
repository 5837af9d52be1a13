// Progress bar fills drawn by the OpenGL back end; pixels read from the
// top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/progress_bar.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

constexpr int kSize = 64;
// The tests take the fill's area to start two pixels in from the panel's edge, so on a 64-pixel
// bar it spans columns and rows 2 to 61, 60 pixels each way.
constexpr int kInset = 2;

class ProgressBarGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kSize, kSize), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    // Done before the screen is built and again after it is gone, so that a size kept outside the
    // instance cannot pass from one test to the next.
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kSize, kSize);
    bar = std::make_unique<ProgressBar>();
    ASSERT_FALSE(screen->add_child(bar.get()));
    bar->set_pos(0, 0);
    bar->set_size(kSize, kSize);
    // No text over the fill.
    ASSERT_TRUE(bar->configure("text", "custom"));
    solid("style_panel", RGBA_Color(0, 0, 255, 255));
    solid("style_bar", RGBA_Color(255, 0, 0, 255));
  }
  void TearDown() override {
    // The screen was given a raw pointer to the bar, so the bar goes while the screen still
    // exists, and both go before the base class tears down.
    bar.reset();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  void solid(const char* name, const RGBA_Color& colour) {
    ConfigItem item;
    item.name = name;
    item.style.set_mode(StyleBox::FLAT);
    item.style.set_flat_center_color(colour);
    bar->set_config_item(&item);
  }
  // 'r' bar, 'b' panel, '?' other.
  char at(int x, int y) {
    // OpenGL counts rows from the bottom, so row 0 of the window is read at y = 63.
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    if (p[0] > 200 && p[1] < 40 && p[2] < 40) return 'r';
    if (p[0] < 40 && p[1] < 40 && p[2] > 200) return 'b';
    return '?';
  }
  void redraw() {
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear has just wiped the earlier picture, so the bar has to be marked for drawing again
    // before the tree is drawn.
    bar->queue_redraw();
    screen->draw_tree();
  }

  std::unique_ptr<Screen> screen;
  std::unique_ptr<ProgressBar> bar;
};

TEST_F(ProgressBarGLTest, UpwardAtMaxFillsTheWholeInnerRectangle) {
  bar->set_dir(ProgressBar::DIR_UP);
  bar->set_val(100);
  redraw();
  EXPECT_EQ(at(kInset, kSize - 1 - kInset), 'r');
  EXPECT_EQ(at(kSize / 2, kInset), 'r');
  EXPECT_EQ(at(kSize / 2, kSize / 2), 'r');
  EXPECT_EQ(at(0, kSize / 2), 'b');
  EXPECT_EQ(at(kSize / 2, kSize - 1), 'b');
}

TEST_F(ProgressBarGLTest, UpwardAtHalfFillsFromTheBottom) {
  bar->set_dir(ProgressBar::DIR_UP);
  bar->set_val(50);
  redraw();
  EXPECT_EQ(at(kSize / 2, kSize - 1 - kInset), 'r');
  // Half of the 60 inner rows is 30, which puts the fill in rows 32 to 61; row 4 lies well above
  // it.
  EXPECT_EQ(at(kSize / 2, kInset + 2), 'b');
}

TEST_F(ProgressBarGLTest, DownwardAtHalfFillsTheUpperHalf) {
  bar->set_dir(ProgressBar::DIR_DOWN);
  bar->set_val(50);
  redraw();
  const int inner = kSize - 2 * kInset;
  EXPECT_EQ(at(kSize / 2, kInset), 'r');
  EXPECT_EQ(at(kSize / 2, kInset + inner / 2 - 1), 'r');
  // The fill takes rows 2 to 31. Rows 31 and 33 are read and row 32 is passed over, which leaves a
  // pixel of slack at the boundary.
  EXPECT_EQ(at(kSize / 2, kInset + inner / 2 + 1), 'b');
  EXPECT_EQ(at(kSize / 2, kSize - 1 - kInset), 'b');
}

TEST_F(ProgressBarGLTest, EmptyRangeAndOtherDirectionsDrawNoBar) {
  Range empty(0, 7, 7, 1, 0);
  bar->set_range(&empty);
  redraw();
  EXPECT_EQ(at(kSize / 2, kSize / 2), 'b');
  // The range set next is full, so a missing bar can be put down to the direction and not to the
  // value.
  bar->set_dir(2);
  Range full(100, 0, 100, 1, 0);
  bar->set_range(&full);
  redraw();
  EXPECT_EQ(at(kSize / 2, kSize / 2), 'b');
  // The two ranges are locals that end with this body, before TearDown runs, so the bar that was
  // given their addresses is destroyed first.
  bar.reset();
}

}  // namespace
