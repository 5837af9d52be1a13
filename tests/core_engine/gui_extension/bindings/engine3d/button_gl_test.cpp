// A default button drawn by the OpenGL back end; pixels read from the top
// left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/test_paths.h"

namespace {

using Pixel = std::array<int, 4>;
constexpr int kSize = 96;
constexpr int kButtonW = 80;
constexpr int kButtonH = 24;

// The button sits at the screen's origin, so window coordinates double as button coordinates in
// the tests.
class ButtonGLTest : public OpenRendererTest {
 protected:
  // Nothing is cleared here. The clear colour is only set, and redraw() does the clearing before
  // each drawing.
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kSize, kSize), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    ASSERT_TRUE(FontManager::create());
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kSize, kSize);
    button = std::make_unique<Button>();
    ASSERT_FALSE(screen->add_child(button.get()));
    button->set_pos(0, 0);
    button->set_size(kButtonW, kButtonH);
  }
  // The button goes before the screen it was added to, and both go before the font manager and the
  // window, so no widget outlives what it was set up with.
  void TearDown() override {
    button.reset();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    FontManager::destroy();
    OpenRendererTest::TearDown();
  }
  // The clear wipes the previous drawing, so button and screen are both queued again. Without
  // that, a second call in one test could leave parts of the window black.
  void redraw() {
    glClear(GL_COLOR_BUFFER_BIT);
    button->queue_redraw();
    screen->queue_redraw();
    screen->draw_tree();
  }
  static Pixel pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom, so y = 0 reads row 95 of the 96.
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  // Held by the space key, without keeping the focus.
  void press() {
    // No release event follows, so the button is still held down when the next redraw() draws it.
    // Focus is dropped because its outline would recolour the top row that the bevel checks
    // sample.
    Event e;
    e.type = KEY;
    e.key.code = 32;
    e.key.pressed = true;
    ASSERT_TRUE(button->handle_event(&e));
    button->release_focus();
  }
  // The first column and row holding white ink.
  std::pair<int, int> first_ink() {
    // Column and row are tracked separately and may come from different pixels: the column is the
    // smallest over all rows, the row is the first with a hit. Both stay -1 when nothing is bright
    // enough.
    int column = -1;
    int row = -1;
    for (int y = 0; y < kButtonH; ++y) {
      for (int x = 0; x < kButtonW; ++x) {
        // The limit lies well above the face grey, about 200 released and 180 pressed, so the face
        // does not count as ink.
        if (pixel(x, y)[0] < 245) continue;
        if (column < 0 || x < column) column = x;
        if (row < 0) row = y;
      }
    }
    return {column, row};
  }

  std::unique_ptr<Screen> screen;
  std::unique_ptr<Button> button;
};

TEST_F(ButtonGLTest, FaceBevelReleasedAndPressed) {
  redraw();
  const Pixel centre = pixel(kButtonW / 2, kButtonH / 2);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], 200, 3);
  // Released, the left and top edges are lighter than the face and the right and bottom edges
  // darker.
  EXPECT_GT(pixel(0, kButtonH / 2)[0], 205);
  EXPECT_GT(pixel(kButtonW / 2, 0)[0], 205);
  EXPECT_LT(pixel(kButtonW - 2, kButtonH / 2)[0], 120);
  EXPECT_LT(pixel(kButtonW / 2, kButtonH - 2)[0], 120);

  press();
  redraw();
  EXPECT_NEAR(pixel(kButtonW / 2, kButtonH / 2)[0], 180, 3);
  // Pressed, light and dark edges swap sides. The limit for the light edges drops to 185 because
  // the face itself has darkened to 180.
  EXPECT_LT(pixel(0, kButtonH / 2)[0], 120);
  EXPECT_LT(pixel(kButtonW / 2, 0)[0], 120);
  EXPECT_GT(pixel(kButtonW - 2, kButtonH / 2)[0], 185);
  EXPECT_GT(pixel(kButtonW / 2, kButtonH - 2)[0], 185);
}

TEST_F(ButtonGLTest, FocusOutlineRunsAlongTheTopRow) {
  screen->set_focus(button.get(), true);
  ASSERT_TRUE(button->has_focus());
  redraw();
  for (int x : {0, 1, kButtonW / 2, kButtonW - 2}) {
    SCOPED_TRACE(x);
    const Pixel p = pixel(x, 0);
    EXPECT_NEAR(p[0], 70, 2);
    EXPECT_NEAR(p[1], 60, 2);
    EXPECT_NEAR(p[2], 50, 2);
  }
}

TEST_F(ButtonGLTest, PressedLabelMovesByTheOffset) {
  if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
    GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
  }
  std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  DynamicBuffer buffer;
  buffer.append_bytes(bytes.data(), bytes.size());
  FontManager::get_singleton_instance()->set_default_font(CSPFont::adopt(new FontScalable(buffer)));
  FontRef font;
  font.style.size = 14;
  button->get_label().set_font(font);
  button->set_text("HI");
  // One white for all three label states keeps the ink above the limit of first_ink(), whichever
  // state the button is drawn in.
  const RGBA_Color white(255, 255, 255, 255);
  button->set_label_color_normal(white);
  button->set_label_color_pressed(white);
  button->set_label_color_over(white);
  redraw();
  const auto released = first_ink();
  // A column of -1 means no ink was found, and comparing positions would then say nothing about
  // the offset.
  ASSERT_GE(released.first, 0) << "no label drawn";
  press();
  redraw();
  const auto pressed = first_ink();
  // The pressed label moves one pixel right and one down: ink starting at (30, 6) would start at
  // (31, 7).
  EXPECT_EQ(pressed.first, released.first + 1);
  EXPECT_EQ(pressed.second, released.second + 1);
}

}  // namespace
