// Text areas drawn by the OpenGL back end with DejaVu Sans; pixels read
// from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/text_area.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/support/test_paths.h"

namespace {

using Pixel = std::array<int, 4>;

constexpr int kWidth = 200;
constexpr int kHeight = 120;
// The area's place and size on the screen.
constexpr int kX = 10;
constexpr int kY = 8;
constexpr int kAreaWidth = 180;
constexpr int kAreaHeight = 100;
// Red text, told apart from the grey panel and its bluish edges.
const RGBA_Color kInk(200, 0, 0, 255);

class TextAreaGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_TRUE(FontManager::create());
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kWidth, kHeight);
    area = std::make_unique<TextArea>();
    FontRef font;
    font.style.size = 14;
    area->set_font(font);
    area->set_color(kInk);
    area->set_read_only_color(kInk);
    ASSERT_FALSE(screen->add_child(area.get()));
    area->set_pos(kX, kY);
    area->set_size(kAreaWidth, kAreaHeight);
    area->configure("padding", "4px 6px");
  }
  void TearDown() override {
    area.reset();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    FontManager::destroy();
    OpenRendererTest::TearDown();
  }
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  // Red well above green: glyph ink, also where it blends into the panel.
  bool ink(int ax, int ay) {
    const Pixel p = gui_pixel(kX + ax, kY + ay);
    return p[0] - p[1] > 60;
  }
  // The frame's lines at (1, 1), within a pixel of rasterisation slack, on
  // the left and top edges.
  bool frame_shows() {
    bool left = false;
    bool top = false;
    for (int d = 0; d <= 2; ++d) {
      left = left || ink(d, kAreaHeight / 2);
      top = top || ink(kAreaWidth / 2, d);
    }
    return left && top;
  }
  void draw() {
    glClear(GL_COLOR_BUFFER_BIT);
    screen->queue_redraw_childs();
    screen->draw_tree();
  }
  // The ink's bounds inside the area's rows [top, bottom), inside the frame.
  struct Bounds {
    int left = 1 << 20, right = -1, top = 1 << 20;
  };
  Bounds ink_bounds(int top, int bottom) {
    Bounds b;
    for (int y = std::max(top, 3); y < std::min(bottom, kAreaHeight - 3); ++y) {
      for (int x = 3; x < kAreaWidth - 3; ++x) {
        if (!ink(x, y)) continue;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
      }
    }
    return b;
  }

  std::unique_ptr<Screen> screen;
  std::unique_ptr<TextArea> area;
};

TEST_F(TextAreaGLTest, RowsStartAtThePaddingOneLineStepApart) {
  area->set_text("HHH\nHH\nH");
  const int step = area->get_line_height() + area->get_line_spacing();
  ASSERT_GT(area->get_line_height(), 0);
  // Each row's ink, with the paddings given and with both 10 pixels larger:
  // the glyphs move with the paddings, one line step apart.
  const auto rows = [&](int top) {
    draw();
    std::array<Bounds, 3> out;
    for (int i = 0; i < 3; ++i) {
      out[static_cast<size_t>(i)] = ink_bounds(top + i * step - 2, top + (i + 1) * step - 2);
    }
    return out;
  };
  const std::array<Bounds, 3> near = rows(4);
  area->configure("padding", "14px 16px");
  const std::array<Bounds, 3> far = rows(14);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Bounds& a = near[static_cast<size_t>(i)];
    const Bounds& b = far[static_cast<size_t>(i)];
    // "H" has a small left bearing: its stem stands a pixel or two right of x.
    EXPECT_GE(a.left, 6);
    EXPECT_LE(a.left, 8);
    EXPECT_EQ(b.left - a.left, 10);
    EXPECT_EQ(b.top - a.top, 10);
    EXPECT_EQ(a.top - near[0].top, i * step);
    EXPECT_EQ(a.left, near[0].left);
  }
  // The rows get shorter by one "H" each.
  EXPECT_GT(near[0].right, near[1].right);
  EXPECT_GT(near[1].right, near[2].right);
}

TEST_F(TextAreaGLTest, RightJustifiedLineEndsAtTheRightPadding) {
  area->set_justify(TextArea::JUSTIFY_RIGHT);
  area->set_text("HH");
  draw();
  const Bounds row = ink_bounds(0, kAreaHeight);
  EXPECT_LE(row.right, kAreaWidth - 6);
  EXPECT_GE(row.right, kAreaWidth - 6 - 3);
}

TEST_F(TextAreaGLTest, FocusedEditableAreaDrawsItsFrameInTheTextColour) {
  area->set_text("");
  draw();
  EXPECT_FALSE(frame_shows());
  area->grab_focus();
  draw();
  EXPECT_TRUE(frame_shows());
  area->set_read_only(true);
  draw();
  EXPECT_FALSE(frame_shows());
}

}  // namespace
