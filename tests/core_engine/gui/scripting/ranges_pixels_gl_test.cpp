// Range widgets built by scripts and drawn by the OpenGL back end into a
// 64 x 64 window; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/h_scroll_bar.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;

class GuiRangesPixelsGLTest : public GuiPixelsGLTest {};

// The grabber's face (190 grey) centred on the slider's track.
TEST_F(GuiRangesPixelsGLTest, ScrollBarAtHalfShowsGrabberInTheMiddle) {
  ASSERT_EQ(run(R"lua(
    bar = HScrollBar:new()
    bar:set_parent_deletes()
    screen:add_child(bar)
    bar:set_pos(0, 10)
    bar:set_size(64, 12)
    bar:set_grabber_mode(false, 10)
    bar:set_val(50)
  )lua"),
            "");
  auto* bar = static_cast<HScrollBar*>(screen->get_child(0));
  ASSERT_NE(bar, nullptr);
  draw();
  Slider* slider = bar->get_slider();
  const int track_centre = slider->get_global_x() + slider->get_width() / 2;
  const auto face = run_of(16, [](const Pixel& p) {
    return std::abs(p[0] - 190) < 8 && std::abs(p[1] - 190) < 8 && std::abs(p[2] - 190) < 8;
  });
  ASSERT_GE(face[0], 0);
  EXPECT_NEAR((face[0] + face[1]) / 2.0, track_centre, 1.5);
}

// A slider and a progress bar share a script's range, which the script then
// drops and collects: a change through one shows in the other's pixels.
TEST_F(GuiRangesPixelsGLTest, SharedRangeMovesTheProgressBar) {
  ASSERT_EQ(run(R"lua(
    local r = Range(0, 0, 100, 1, 0)
    slider = HSlider:new()
    slider:set_parent_deletes()
    screen:add_child(slider)
    slider:set_pos(0, 0)
    slider:set_size(64, 10)
    slider:set_range(r)
    progress = ProgressBar:new()
    progress:set_parent_deletes()
    screen:add_child(progress)
    progress:set_pos(2, 30)
    progress:set_size(60, 20)
    progress:change_display_mode(1)
    progress:set_range(r)
    r = nil
    collectgarbage()
    collectgarbage()
  )lua"),
            "");
  // The bar's fill is bluer than its grey panel.
  auto filled = [this] {
    const auto run = run_of(40, [](const Pixel& p) { return p[2] - p[0] > 30; });
    return run[0] < 0 ? 0 : run[1] - run[0] + 1;
  };
  draw();
  EXPECT_EQ(filled(), 0);
  ASSERT_EQ(run("slider:set_val(50)"), "");
  draw();
  const int half = filled();
  EXPECT_GT(half, 20);
  EXPECT_LT(half, 36);
  ASSERT_EQ(run("progress:set_val(100)"), "");
  draw();
  EXPECT_GT(filled(), half + 20);
  ASSERT_EQ(run("eq(slider:get_val(), 100, 'slider follows')"), "");
  // Empty and unbounded ranges draw without a fault.
  ASSERT_EQ(run("slider:set_max(0) slider:set_min(0)"), "");
  draw();
  EXPECT_EQ(filled(), 0);
  ASSERT_EQ(run("slider:set_min(-1e308) slider:set_max(1e308) slider:set_val(1e300)"), "");
  draw();
}

}  // namespace
