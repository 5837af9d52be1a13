// Text fields drawn by the OpenGL back end with DejaVu Sans; pixels read
// from the top left.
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
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/test_paths.h"

namespace {

using Pixel = std::array<int, 4>;

constexpr int kWidth = 160;
constexpr int kHeight = 48;
// The field's place on the screen.
constexpr int kX = 10;
constexpr int kY = 8;

class TextFieldGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    // A skip in SetUp leaves out the test body, but googletest still calls TearDown, where
    // resetting the pointers that were not yet set does nothing.
    if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(FontManager::create());
    std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    DynamicBuffer buffer;
    buffer.append_bytes(bytes.data(), bytes.size());
    FontManager::get_singleton_instance()->set_default_font(
        CSPFont::adopt(new FontScalable(buffer)));
    // The clock comes before the timer, and both before the widgets; TearDown releases them in the
    // opposite order, so the timer does not outlive its clock.
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kWidth, kHeight);
    field = std::make_unique<Text>();
    // The size is set on the member because cursor_shows() and the tests measure with this same
    // font; a different size would put their columns in the wrong place.
    font.style.size = 14;
    field->set_font(font);
    ASSERT_FALSE(screen->add_child(field.get()));
    field->set_pos(kX, kY);
    field->set_size(120, 30);
    // cursor_shows() looks for the focus colour, so the field must not show its focus in another
    // way that could be taken for the cursor.
    field->set_draw_focus(false);
    field->grab_focus();
  }
  void TearDown() override {
    field.reset();
    screen.reset();
    timer.reset();
    clock.reset();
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
  // Three steps of slack per channel; alpha is not compared.
  static bool near(const Pixel& p, const RGBA_Color& c) {
    return std::abs(p[0] - c.red) <= 3 && std::abs(p[1] - c.green) <= 3 &&
           std::abs(p[2] - c.blue) <= 3;
  }
  // Whether the focus colour shows on the cursor's column (one pixel of
  // rasterisation slack), in the field's row `y`.
  bool cursor_shows(int y) {
    // The characters between the first visible one and the cursor, whose width gives the cursor's
    // distance from the text's left edge. The cursor must not lie before the first visible
    // character, or the length would wrap round in the cast to size_t.
    const std::string shown = field->get_display_text().substr(
        static_cast<size_t>(field->get_first_visible()),
        static_cast<size_t>(field->get_cursor_pos() - field->get_first_visible()));
    const int column =
        kX + field->text_left_offset() + measure_text_width(1.0f, shown, font, false);
    for (int x = column - 1; x <= column + 1; ++x) {
      if (near(gui_pixel(x, kY + y), field->get_focus_color())) return true;
    }
    return false;
  }
  void draw() {
    glClear(GL_COLOR_BUFFER_BIT);
    screen->queue_redraw_childs();
    screen->draw_tree();
  }

  FontRef font;
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<Text> field;
};

TEST_F(TextFieldGLTest, TheCursorAtTheEndOfALongTextStaysVisible) {
  const std::string typed = "the quick brown fox jumps over";
  // One character at a time, as typing would do, so the field has to scroll along the way.
  for (char c : typed) field->append_at_cursor(std::string(1, c));
  // Precondition: a text that fitted the field would not need to scroll, and the checks below
  // would prove nothing.
  ASSERT_GT(measure_text_width(1.0f, typed, font, false), field->get_width());
  ASSERT_EQ(field->get_cursor_pos(), static_cast<int32_t>(typed.size()));
  ASSERT_GT(field->get_first_visible(), 0);
  const std::string shown = typed.substr(static_cast<size_t>(field->get_first_visible()));
  // From the first visible character to the end, the text must fit between the two paddings, which
  // leaves the cursor inside the field.
  EXPECT_LE(measure_text_width(1.0f, shown, font, false) + 2 * field->get_horizontal_padding(),
            field->get_width());
  draw();
  EXPECT_TRUE(cursor_shows(4));
}

TEST_F(TextFieldGLTest, SelectionColourBehindTheSelectedCharacters) {
  field->set_text("MMMM");
  field->select_all();
  draw();
  const int32_t left = field->text_left_offset();
  // This is the boundary between the second and third "M", a column in the middle of the
  // selection.
  const int32_t two = measure_text_width(1.0f, "MM", font, false);
  // Above the glyphs, inside the selection box.
  EXPECT_TRUE(near(gui_pixel(kX + left + two, kY + 4), RGBA_Color(100, 100, 255, 255)));
  // Past the text the panel shows.
  const int32_t all = measure_text_width(1.0f, "MMMM", font, false);
  EXPECT_TRUE(near(gui_pixel(kX + left + all + 8, kY + 4), RGBA_Color(220, 220, 220, 255)));
}

TEST_F(TextFieldGLTest, BlinkingHidesAndShowsTheCursor) {
  field->set_text("ab");
  field->set_cursor_blinking(true);
  draw();
  EXPECT_TRUE(cursor_shows(4));
  // Moving the clock is half of the step; update() lets the timer act on the new time. The cursor
  // shows at 0 ms, is hidden at 500 and shows again at 1000.
  clock->advance_milliseconds(500);
  timer->update();
  draw();
  EXPECT_FALSE(cursor_shows(4));
  clock->advance_milliseconds(500);
  timer->update();
  draw();
  EXPECT_TRUE(cursor_shows(4));
}

}  // namespace
