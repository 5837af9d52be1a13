// A bar chart drawn by the OpenGL back end into a 100 x 40 window; pixels
// read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/bar_chart.h"
#include "core_engine/gui/widgets/bar_chart_constants.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;

constexpr int kWidth = 100;
constexpr int kHeight = 40;

class BarChartGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({255, 255, 255, 255});
    glClear(GL_COLOR_BUFFER_BIT);
  }
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  static bool is(const Pixel& p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
  }
  // Two equal cells coloured `first` and `second` in `mode`.
  void draw(const char* mode, const RGBA_Color& first, const RGBA_Color& second) {
    BarChart chart;
    chart.set_draw_area(new Drawable_GUIMesh());
    chart.set_size(kWidth, kHeight);
    chart.set_matrix_size(2, 1);
    chart.set_color(0, 0, first);
    chart.set_color(1, 0, second);
    chart.enable_mode(mode);
    chart.draw_tree();
    extents = {chart.get_cells()[0].extent, chart.get_cells()[1].extent};
  }
  std::array<int32_t, 2> extents{};
};

TEST_F(BarChartGLTest, StackedBarSegmentsAndTheirOutline) {
  draw("100%-stacked-bar", RGBA_Color(255, 0, 0, 255), RGBA_Color(0, 0, 255, 255));
  EXPECT_EQ(extents, (std::array<int32_t, 2>{50, 50}));
  EXPECT_TRUE(is(gui_pixel(25, 16), 255, 0, 0));
  EXPECT_TRUE(is(gui_pixel(75, 16), 0, 0, 255));
  // The second segment's outline begins on x = 50, in the separator colour.
  // The back end puts a line on a whole coordinate into the pixel column to
  // its left, so the black column is 49 or 50.
  for (int y : {4, 16, 28}) {
    EXPECT_TRUE(is(gui_pixel(49, y), 0, 0, 0) || is(gui_pixel(50, y), 0, 0, 0)) << y;
  }
  EXPECT_TRUE(is(gui_pixel(48, 16), 255, 0, 0));
  EXPECT_TRUE(is(gui_pixel(51, 16), 0, 0, 255));
}

TEST_F(BarChartGLTest, PieSlicesFollowEachOtherClockwiseFromTheRight) {
  draw("pie", RGBA_Color(0, 255, 0, 255), RGBA_Color(255, 255, 0, 255));
  const int radius = static_cast<int>(BarChartConstants::kPieRadius * kHeight);
  const int quarter = radius / 4;
  // Angle 0 points right and angles grow clockwise: the first slice covers
  // the lower half.
  EXPECT_TRUE(is(gui_pixel(kWidth / 2, kHeight / 2 + quarter), 0, 255, 0));
  EXPECT_TRUE(is(gui_pixel(kWidth / 2, kHeight / 2 - quarter), 255, 255, 0));
  // Outside the radius the background stays.
  EXPECT_TRUE(is(gui_pixel(2, 2), 255, 255, 255));
}

}  // namespace
