/*
 * Draws text with a real OpenGL back end and judges it by the pixels read back from the window. A
 * test clears the window to a chosen colour, draws a string at (8, 8) through Drawable_GUIMesh,
 * reads the whole frame once and scans it, comparing what it finds with the measured width and
 * font height. The fixture opens the window first, then creates the font manager and gives it the
 * default font that the empty FontRef falls back on; teardown goes the other way round.
 */
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/test_paths.h"

namespace {

using Pixel = std::array<int, 4>;
constexpr int kWidth = 128;
constexpr int kHeight = 64;

// DejaVu Sans as the registry's default font, drawn by the OpenGL back end
// into a 128 x 64 window cleared to `background`; pixels from the top left.
class FontScalableGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    // Skipping ends SetUp here, but gtest still runs TearDown, so FontManager::destroy is then
    // called without a create before it.
    if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    // Program 0 selects OpenGL's fixed-function pipeline, and the identity projection gives the
    // drawing a known starting matrix.
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    ASSERT_TRUE(FontManager::create());
    std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    DynamicBuffer buffer;
    buffer.append_bytes(bytes.data(), bytes.size());
    CSPFont font = CSPFont::adopt(new FontScalable(buffer));
    FontManager::get_singleton_instance()->set_default_font(font);
    ref.style.size = 24;
  }
  void TearDown() override {
    FontManager::destroy();
    OpenRendererTest::TearDown();
  }
  void clear_to(uint8_t r, uint8_t g, uint8_t b) {
    renderer->get_state_cache()->set_clear_color({r, g, b, 255});
    glClear(GL_COLOR_BUFFER_BIT);
  }
  std::vector<uint8_t> read_all() {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 4);
    // Alignment 1 means rows without padding, the layout that at() relies on for its index.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  static Pixel at(const std::vector<uint8_t>& p, int x, int y) {
    // OpenGL returns the bottom row first, so y is flipped: the pixel (8, 8) lies in buffer row 55
    // and starts at byte (55 * 128 + 8) * 4 = 28192.
    const size_t i = (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
  }

  FontRef ref;
};

TEST_F(FontScalableGLTest, TextCoversItsBoxAndNothingOutside) {
  clear_to(0, 0, 0);
  Drawable_GUIMesh root;
  root.draw_text(8, 8, "Hello", RGBA_Color(255, 255, 255, 255), ref, false, false);
  root.render();
  const int width = measure_text_width(1.0f, "Hello", ref, false);
  const int height = root.get_font_height(ref, 1.0f);
  // These floors keep the scan meaningful: with an empty box there would be no inside pixels to
  // count.
  ASSERT_GT(width, 30);
  ASSERT_GT(height, 15);
  const auto pixels = read_all();
  int inside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Red alone tells text from background here, because the text is white and the window black.
      const bool lit = at(pixels, x, y)[0] > 0;
      const bool in_box = x >= 8 && x < 8 + width && y >= 8 && y < 8 + height;
      if (in_box) {
        inside += lit ? 1 : 0;
      } else {
        EXPECT_FALSE(lit) << x << "," << y;
      }
    }
  }
  // "Hello" covers a good part of its box, never all of it.
  EXPECT_GT(inside, width * height / 8);
  EXPECT_LT(inside, width * height);
}

TEST_F(FontScalableGLTest, OutlinedTextIsBlackAroundWhiteStrokes) {
  clear_to(0, 0, 255);
  ref.style.outline = 1;
  ref.style.outline_width = 2.0f;
  Drawable_GUIMesh root;
  root.draw_text(8, 8, "H", RGBA_Color(255, 255, 255, 255), ref, false, false);
  root.render();
  const auto pixels = read_all();
  int black = 0;
  int white = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Pixel p = at(pixels, x, y);
      // The blue background (0, 0, 255) counts as neither colour: its blue is too high for black
      // and its red too low for white. Blended edge pixels between the thresholds are left out
      // too.
      if (p[0] < 40 && p[1] < 40 && p[2] < 40) ++black;
      if (p[0] > 215 && p[1] > 215 && p[2] > 215) ++white;
    }
  }
  EXPECT_GT(black, 20);
  EXPECT_GT(white, 20);
  // Along the middle row, the bar of the H: white with black on both ends.
  int first_black = -1;
  int first_white = -1;
  int last_white = -1;
  int last_black = -1;
  const int row = 8 + root.get_font_height(ref, 1.0f) / 2;
  for (int x = 0; x < kWidth; ++x) {
    const Pixel p = at(pixels, x, row);
    if (p[0] < 40 && p[2] < 40) {
      if (first_black < 0) first_black = x;
      last_black = x;
    }
    if (p[0] > 215 && p[2] > 215) {
      if (first_white < 0) first_white = x;
      last_white = x;
    }
  }
  // With no white found, last_white would stay -1 and the last comparison would pass on any black
  // pixel, so the test stops here.
  ASSERT_GE(first_white, 0);
  EXPECT_GE(first_black, 0);
  // A missing black edge would leave first_black at -1 and satisfy this line, which is why it is
  // checked against 0 first.
  EXPECT_LT(first_black, first_white);
  EXPECT_GT(last_black, last_white);
}

}  // namespace
