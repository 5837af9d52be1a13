// The please-wait indicator's progress bar drawn by the OpenGL back end
// with DejaVu Sans; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/please_wait.h"
#include "core_engine/gui/widgets/please_wait_constants.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

// Runs the indicator on a hand-driven clock, so its animation depends on the ticks a test gives
// and not on how fast the machine is.
class PleaseWaitGLTest : public OpenRendererTest {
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
    // The clock is made before the timer and outlives it: TearDown resets the timer first.
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
  }
  void TearDown() override {
    timer.reset();
    clock.reset();
    FontManager::destroy();
    OpenRendererTest::TearDown();
  }
  std::array<int, 3> gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Turns y from the top into OpenGL's row from the bottom: y = 0 is read at row 99.
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }
  // Compares each channel with a tolerance of 4, which absorbs rounding from blending.
  static bool is(const std::array<int, 3>& p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 4 && std::abs(p[1] - g) <= 4 && std::abs(p[2] - b) <= 4;
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
};

TEST_F(PleaseWaitGLTest, TheBarFillsToTheShownProgress) {
  PleaseWait wait;
  wait.set_draw_area(new Drawable_GUIMesh());
  wait.set_size(kWidth, kHeight);
  wait.set_color(RGBA_Color(255, 0, 0, 255));
  // Sets the target; the shown progress only moves towards it as the timer ticks.
  wait.set_progress(50);
  // 16 ms ticks: dt × K is at least 1, one point a tick.
  ASSERT_GE(0.016f * PleaseWaitConstants::kProgressPerSecond, 1.0f);
  // At one point or more a tick, 50 ticks are enough to reach 50; the other ten are spare and must
  // not push the bar past its target.
  for (int i = 0; i < 60; ++i) {
    // The clock moves first, so that the update finds 16 ms elapsed.
    clock->advance_milliseconds(16);
    timer->update();
  }
  ASSERT_EQ(wait.get_shown_progress(), 50);
  glClear(GL_COLOR_BUFFER_BIT);
  wait.queue_redraw();
  wait.draw_tree();
  const int32_t w = wait.get_text_width();
  const int32_t h = wait.get_draw_area()->get_font_height(FontRef(), 1.0f);
  // Works out the same centred text box as the indicator: with a text 100 wide and 20 high, x0 is
  // 50 and y0 is 40.
  const int32_t x0 = (kWidth - w) / 2;
  const int32_t y0 = (kHeight - h) / 2;
  // The bar lies below the text, kBarTop under its bottom edge; three more pixels down put the
  // samples inside the bar, off its upper edge.
  const int32_t row = y0 + h + PleaseWaitConstants::kBarTop + 3;
  EXPECT_TRUE(is(gui_pixel(x0 + 1, row), 255, 0, 0));
  // The bar is as wide as the text, so at 50 percent the fill ends at x0 + w / 2. For a width of
  // 100 it ends at 100, and the samples at 98 and 102 lie just to either side.
  EXPECT_TRUE(is(gui_pixel(x0 + w / 2 - 2, row), 255, 0, 0));
  // "#FFFFFF20" over black to the right of the fill.
  EXPECT_TRUE(is(gui_pixel(x0 + w / 2 + 2, row), 32, 32, 32));
  // Hex 20 is an alpha of 32, so white over black gives 255 * 32 / 255 = 32 in each channel.
  EXPECT_TRUE(is(gui_pixel(x0 + w - 2, row), 32, 32, 32));
}

}  // namespace
