// Panels and boxes built by scripts and drawn by the OpenGL back end into a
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
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/bitmap_probe.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;

// Adds the colour and bitmap packages that the chunks below need to build their backgrounds and
// textures.
class GuiPanelsPixelsGLTest : public GuiPixelsGLTest {
 protected:
  void open_packages() override {
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    ASSERT_EQ(tolua_bitmap_probe_open(L), 1);
  }
  // Compares each channel on its own; the gradient test passes a wider tolerance, since its
  // samples lie slightly inside the corners.
  void expect_near(Pixel got, Pixel want, int tolerance = 3) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
  }
};

// Three expanding panels share a 60-pixel row.
TEST_F(GuiPanelsPixelsGLTest, HBoxOfThreePanelsSplitsTheRow) {
  // The box starts at x 2 and is 60 wide, so it covers columns 2 to 61 and leaves column 1 black
  // for the last check. Panel() makes Lua-owned panels; set_parent_deletes hands them to the box,
  // so they outlive the loop's local variable.
  ASSERT_EQ(run(R"lua(
    box = HBox:new()
    box:set_parent_deletes()
    screen:add_child(box)
    box:set_pos(2, 0)
    box:set_size(60, 20)
    for _, c in ipairs({{200, 0, 0}, {0, 200, 0}, {0, 0, 200}}) do
      local p = Panel()
      p:set_background(RGBA_Color(c[1], c[2], c[3]))
      p:set_parent_deletes()
      box:pack_expand(p)
    end
  )lua"),
            "");
  draw();
  const std::array<Pixel, 3> colours = {Pixel{200, 0, 0}, Pixel{0, 200, 0}, Pixel{0, 0, 200}};
  int index = -1;
  std::array<int, 3> widths{};
  // Walks one row and sorts each column to the panel colour it matches, with the three channel
  // differences together below 12.
  for (int x = 2; x < 62; ++x) {
    const Pixel p = gui_pixel(x, 10);
    int which = -1;
    for (int i = 0; i < 3; ++i) {
      if (std::abs(p[0] - colours[i][0]) + std::abs(p[1] - colours[i][1]) +
              std::abs(p[2] - colours[i][2]) <
          12) {
        which = i;
      }
    }
    // The colour index may only stay or grow, which proves the panels' left-to-right order. Once a
    // panel has been found, a column matching no colour gives -1 and fails too, so there can be no
    // gap between panels.
    ASSERT_GE(which, index) << "column " << x;
    index = which;
    if (which >= 0) ++widths[which];
  }
  // 60 pixels over three equal panels give 20 each, with one pixel left for rounding at the seams.
  for (int w : widths) EXPECT_NEAR(w, 20, 1);
  expect_near(gui_pixel(1, 10), {0, 0, 0});
}

// "h" gives a left-to-right gradient, anything else top to bottom.
TEST_F(GuiPanelsPixelsGLTest, GradientDirectionsReadAtTheCorners) {
  struct Case {
    const char* direction;
    Pixel top_right, bottom_left;
  };
  // Upper-case H is listed to show that case does not matter, and the empty string takes the
  // vertical default.
  for (const Case& c : {Case{"h", {0, 0, 255}, {255, 0, 0}}, Case{"H", {0, 0, 255}, {255, 0, 0}},
                        Case{"v", {255, 0, 0}, {0, 0, 255}}, Case{"", {255, 0, 0}, {0, 0, 255}}}) {
    for (const char* kind : {"Panel", "VBox"}) {
      SCOPED_TRACE(std::string(kind) + " '" + c.direction + "'");
      // The raw string ends just after an opening quote; the direction and the closing quote and
      // bracket are added behind it, so the chunk passes the direction as a Lua string.
      ASSERT_EQ(run((std::string("w = ") + kind + R"lua(:new()
        w:set_parent_deletes()
        screen:add_child(w)
        w:set_pos(0, 0)
        w:set_size(64, 64)
        w:set_background(RGBA_Color(255, 0, 0), RGBA_Color(0, 0, 255), ")lua" +
                     c.direction + "\")")
                        .c_str()),
                "");
      draw();
      // At pixel 1 of 64 the gradient has already moved by about 1.5 / 64 * 255, or 6 steps, which
      // the default tolerance of 3 would refuse.
      expect_near(gui_pixel(1, 1), {255, 0, 0}, 12);
      expect_near(gui_pixel(62, 1), c.top_right, 12);
      expect_near(gui_pixel(1, 62), c.bottom_left, 12);
      expect_near(gui_pixel(62, 62), {0, 0, 255}, 12);
      // The widget has to leave the screen before the next case, which fills the same 64 x 64
      // area.
      ASSERT_EQ(run("w:delete()"), "");
    }
  }
}

// A style retyped with tolua.cast paints the box with its centre colour.
TEST_F(GuiPanelsPixelsGLTest, BoxShowsTheCastStylesCentre) {
  // The cast changes only the type name Lua sees; Box:set_style refuses the record under its plain
  // StyleBox name.
  ASSERT_EQ(run(R"lua(
    box = VBox:new()
    box:set_parent_deletes()
    screen:add_child(box)
    box:set_pos(0, 0)
    box:set_size(64, 64)
    local style = StyleBox()
    style:set_mode(StyleBox.FLAT)
    style:set_flat_center_color(RGBA_Color(30, 160, 90))
    box:set_style(tolua.cast(style, "Drawable::StyleBox"))
  )lua"),
            "");
  draw();
  expect_near(gui_pixel(32, 32), {30, 160, 90});
}

// A 2 x 2 bitmap shows its four colours, one texel per pixel (the panel
// draws its texture at the texture's size); the texture exists from the
// first draw on.
TEST_F(GuiPanelsPixelsGLTest, BitmapPanelShowsItsBitmap) {
  // Texel (0, 0) lands on the panel's corner at (10, 20) and texel (1, 1) on (11, 21). The bitmap
  // stays a global so that no collection frees it before the later chunk drops it on purpose.
  ASSERT_EQ(run(R"lua(
    bitmap = BitMap()
    bitmap:create(7, 2, 2)
    bitmap:set_pixel(0, 0, RGBA_Color(255, 0, 0))
    bitmap:set_pixel(1, 0, RGBA_Color(0, 255, 0))
    bitmap:set_pixel(0, 1, RGBA_Color(0, 0, 255))
    bitmap:set_pixel(1, 1, RGBA_Color(255, 255, 0))
    panel = BitmapPanel:new()
    panel:set_parent_deletes()
    screen:add_child(panel)
    panel:set_bitmap_ptr(bitmap)
    panel:set_pos(10, 20)
    panel:set_size(64, 64)
    eq(panel:get_texture_id(), 0, "before the first draw")
  )lua"),
            "");
  draw();
  EXPECT_EQ(run("eq(panel:get_texture_id() ~= 0, true, 'after the first draw')"), "");
  expect_near(gui_pixel(10, 20), {255, 0, 0});
  expect_near(gui_pixel(11, 20), {0, 255, 0});
  expect_near(gui_pixel(10, 21), {0, 0, 255});
  expect_near(gui_pixel(11, 21), {255, 255, 0});
  // This point is inside the panel but beyond the 2 x 2 texture, so black here shows that the
  // bitmap is not stretched.
  expect_near(gui_pixel(30, 40), {0, 0, 0});
  // Once Lua frees the bitmap the panel shows nothing.
  ASSERT_EQ(run("bitmap = nil collectgarbage('collect') eq(panel:get_bitmap_ptr(), nil, 'freed')"),
            "");
  draw();
  expect_near(gui_pixel(10, 20), {0, 0, 0});
}

}  // namespace
