#include <GL/gl.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 96;

// Lit pixels of one band of rows, by colour.
struct Ink {
  int red = 0;    // red without green or blue
  int white = 0;  // green and blue lit too
};

// A wrapping label of the window's size with white DejaVu Sans at 14
// pixels, drawn by the OpenGL back end over black.
class WrapLabelGLTest : public OpenRendererTest {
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
  // Draws the text and answers the ink of its first and second lines.
  std::vector<Ink> draw_lines(const std::string& text, bool rich) {
    glClear(GL_COLOR_BUFFER_BIT);
    WrapLabel label;
    label.set_draw_area(new Drawable_GUIMesh());
    FontRef font;
    font.style.size = 14;
    label.set_font(font);
    label.set_color(RGBA_Color(255, 255, 255, 255));
    if (rich) label.set_use_richtext(true);
    label.set_size(kWidth, kHeight);
    label.set_text(text);
    label.draw_tree();
    EXPECT_GE(label.get_item(0).line_count, 2);
    EXPECT_FALSE(label.get_vscrollbar()->is_visible());
    const int lh = label.get_line_height();
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    std::vector<Ink> out(2);
    for (int line = 0; line < 2; ++line) {
      // Rows from the top; the read-back starts at the bottom.
      for (int top = 2 + line * lh; top < 2 + (line + 1) * lh && top < kHeight; ++top) {
        const int row = kHeight - 1 - top;
        for (int x = 0; x < kWidth; ++x) {
          const size_t i = (static_cast<size_t>(row) * kWidth + x) * 4;
          if (p[i] < 64) continue;
          if (p[i + 1] < 16 && p[i + 2] < 16) {
            ++out[line].red;
          } else if (p[i + 1] >= 64 && p[i + 2] >= 64) {
            ++out[line].white;
          }
        }
      }
    }
    return out;
  }
};

TEST_F(WrapLabelGLTest, ColourTagRunsOnIntoTheNextLine) {
  const std::string text = "ab {{Cff0000}}cdef ghij klmn opqr stuv";
  const std::vector<Ink> rich = draw_lines(text, true);
  EXPECT_GT(rich[0].white, 0) << "the words before the tag";
  EXPECT_GT(rich[0].red, 0);
  EXPECT_GT(rich[1].red, 10) << "the second line starts with the carried tag";
  EXPECT_EQ(rich[1].white, 0);

  // Without markup the tag is text, drawn in the label's colour.
  const std::vector<Ink> plain = draw_lines(text, false);
  EXPECT_GT(plain[0].white, 0);
  EXPECT_GT(plain[1].white, 10);
  EXPECT_EQ(plain[0].red + plain[1].red, 0);
}

}  // namespace
