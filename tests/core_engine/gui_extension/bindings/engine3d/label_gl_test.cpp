/*
 * Checks with real OpenGL drawing that a label keeps its text a little away from the window's
 * edges. For one alignment, lit_columns draws a fresh label as large as the window, reads the
 * frame back and reduces it to one flag a column. The test then finds the outermost lit column on
 * the side the text is aligned to. The fixture must have opened the window and registered the
 * default font before that, as the label's FontRef names no font of its own.
 */
#include <GL/gl.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 32;

// A label of the window's size with white DejaVu Sans at 14 pixels, drawn
// by the OpenGL back end over black.
class LabelGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    ASSERT_TRUE(FontManager::create());
    std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    DynamicBuffer buffer;
    buffer.append_bytes(bytes.data(), bytes.size());
    FontManager::get_singleton_instance()->set_default_font(
        CSPFont::adopt(new FontScalable(buffer)));
  }
  void TearDown() override {
    FontManager::destroy();
    OpenRendererTest::TearDown();
  }
  // The columns holding any lit pixel after drawing a label so aligned.
  std::vector<bool> lit_columns(int32_t justify) {
    // The window is shared by successive calls in a test, so the last label's pixels must go
    // before the next is drawn.
    glClear(GL_COLOR_BUFFER_BIT);
    Label label;
    label.set_draw_area(new Drawable_GUIMesh());
    FontRef font;
    font.style.size = 14;
    label.set_font(font);
    label.set_color(RGBA_Color(255, 255, 255, 255));
    label.set_text("HIW");
    label.set_justify(justify);
    // With the label as large as the window, a column of the window is also a column of the label,
    // and distances to the edge can be read off directly.
    label.set_size(kWidth, kHeight);
    label.draw_tree();
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    std::vector<bool> lit(kWidth, false);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The rows come bottom first, but no flip is needed: a column counts as lit whatever the
        // row.
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
        if (p[i] > 0 || p[i + 1] > 0 || p[i + 2] > 0) lit[static_cast<size_t>(x)] = true;
      }
    }
    return lit;
  }
};

TEST_F(LabelGLTest, SeparationsKeepTheInkOffTheEdges) {
  const std::vector<bool> left = lit_columns(Label::JUSTIFY_LEFT);
  int first = -1;
  // The loop ends as soon as first is set, so it holds the leftmost lit column.
  for (int x = 0; x < kWidth && first < 0; ++x) {
    if (left[static_cast<size_t>(x)]) first = x;
  }
  ASSERT_GE(first, 0) << "nothing drawn";
  // Columns 0 to 2 must stay dark, and the ink must begin before column 12, or the text would not
  // be at the left.
  EXPECT_GE(first, 3);
  EXPECT_LT(first, 12);

  const std::vector<bool> right = lit_columns(Label::JUSTIFY_RIGHT);
  int last = -1;
  for (int x = 0; x < kWidth; ++x) {
    // Overwritten at each lit column, so the rightmost one remains.
    if (right[static_cast<size_t>(x)]) last = x;
  }
  ASSERT_GE(last, 0) << "nothing drawn";
  // The mirror of the left side: the last lit column lies from 109 to 124, which leaves at least
  // columns 125 to 127 dark.
  EXPECT_LT(last, kWidth - 3);
  EXPECT_GT(last, kWidth - 20);
}

}  // namespace
