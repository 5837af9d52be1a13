// String lists and view ports built by scripts and drawn by the OpenGL back
// end into a 128 x 128 window; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/string_list.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"

namespace {

using Pixel = std::array<int, 3>;

constexpr int kSize = 128;

// Supplies what these scripts need around the screen: the font manager is created before the
// screen exists and destroyed after it has gone, and the colour package is opened so that scripts
// can call RGBA_Color.
class GuiListsPixelsGLTest : public GuiPixelsGLTest {
 protected:
  GuiListsPixelsGLTest() : GuiPixelsGLTest(kSize, kSize) {}
  void before_screen() override {
    ASSERT_TRUE(FontManager::create());
    // Text needs a real font, so a machine without it skips the test instead of failing on missing
    // pixels.
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
  }
  void after_screen() override { FontManager::destroy(); }
  void open_packages() override { ASSERT_EQ(tolua_rgba_color_open(L), 1); }
  // Fetches a script global as a C++ pointer. The cast is unchecked, so T must match the type the
  // script stored. Popping the stack leaves the object alone, because the global still refers to
  // it; the caller gets no ownership.
  template <typename T>
  T* global(const char* name) {
    lua_getglobal(L, name);
    auto* p = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return p;
  }

  // Friendship lets the free function call gui_pixel through the fixture pointer.
  friend int text_bands(GuiListsPixelsGLTest* test, int x0, int x1, int y0, int y1);
};

// Looks at the red channel alone and leaves a pixel row at its first bright pixel; x1 and y1 are
// exclusive. A band is counted on the change from dark to bright, so rows dark, bright, bright,
// dark, bright give 2. Text lines with no dark row between them would count as one.
int text_bands(GuiListsPixelsGLTest* test, int x0, int x1, int y0, int y1) {
  int bands = 0;
  bool inside = false;
  for (int y = y0; y < y1; ++y) {
    bool bright = false;
    for (int x = x0; x < x1 && !bright; ++x) bright = test->gui_pixel(x, y)[0] > 128;
    if (bright && !inside) ++bands;
    inside = bright;
  }
  return bands;
}

// Selection colour: cyan, far more blue than red.
bool highlighted(const Pixel& p) {
  // The margin of 80 rejects neutral colours: grey 200, 200, 200 fails because 200 is not above
  // 280.
  return p[2] > p[0] + 80;
}

// Row 2 is selected first so that the later selection of row 0 has something to clear.
TEST_F(GuiListsPixelsGLTest, SingleSelectionHighlightsOnlyTheLastRow) {
  ASSERT_EQ(run(R"lua(
    list = StringList:new()
    list:set_parent_deletes()
    screen:add_child(list)
    list:set_pos(0, 0)
    list:set_size(64, 64)
    for i = 1, 3 do list:add_item("a") end
    list:select_row_signal(2)
    list:select_row_signal(0)
  )lua"),
            "");
  auto* list = global<StringList>("list");
  ASSERT_NE(list, nullptr);
  draw();
  const int32_t step = list->get_row_height();
  const int32_t x = 64 - list->get_margins().right - 6;
  const int32_t top = list->get_margins().top + list->get_row_spacing();
  // The row height includes the spacing, which is taken off before halving to hit the middle of
  // the row itself. With a height of 20 and a spacing of 2, mid is top + 9, and adding step moves
  // to the same place in the next row.
  const int32_t mid = top + (step - list->get_row_spacing()) / 2;
  EXPECT_TRUE(highlighted(gui_pixel(x, mid)));
  EXPECT_FALSE(highlighted(gui_pixel(x, mid + step)));
  EXPECT_FALSE(highlighted(gui_pixel(x, mid + 2 * step)));
}

// A view port made without arguments leaves its bar columns to its content.
TEST_F(GuiListsPixelsGLTest, ViewPortWithoutArgumentsDrawsNoScrollBars) {
  // The panel asks for 200 x 200 inside a 64 x 64 view, so it overflows both ways and bars would
  // have a reason to appear.
  ASSERT_EQ(run(R"lua(
    view = ViewPort:new()
    view:set_parent_deletes()
    screen:add_child(view)
    view:set_pos(0, 0)
    view:set_size(64, 64)
    local p = Panel:new()
    p:set_parent_deletes()
    p:set_default_min_size(200, 200)
    p:set_background(RGBA_Color(200, 0, 0, 255))
    view:add_child(p)
    view:resize_childs()
  )lua"),
            "");
  draw();
  // Probes the right edge, the bottom edge and the corner where they meet; the panel's red must
  // reach all three.
  for (const auto& [x, y] : {std::pair{62, 32}, std::pair{32, 62}, std::pair{62, 62}}) {
    const Pixel p = gui_pixel(x, y);
    EXPECT_GT(p[0], 150) << x << "," << y;
    EXPECT_LT(p[2], 60) << x << "," << y;
  }
}

// Exposes the label's own count of its wrapped lines.
class CountedWrapLabel : public WrapLabel {
 public:
  using WrapLabel::total_lines;
};

// Rows of text seen in the read-back: runs of pixel rows holding a bright
// pixel, separated by dark rows.
int text_bands(GuiListsPixelsGLTest* test, int x0, int x1, int y0, int y1);

TEST_F(GuiListsPixelsGLTest, WrapLabelWrapsALongTextIntoRows) {
  CountedWrapLabel label;
  // The label lives on the C++ stack, so the script does not call set_parent_deletes on it. It is
  // pushed under its base class name, the type the script knows.
  script_push_gui<WrapLabel>(L, &label, "WrapLabel");
  lua_setglobal(L, "wrap");
  ASSERT_EQ(run(R"lua(
    screen:add_child(wrap)
    wrap:set_pos(0, 0)
    wrap:set_size(120, 120)
    wrap:set_word_wrap(true)
    wrap:set_scrollbar_enabled(false)
    wrap:set_color(RGBA_Color(255, 255, 255, 255))
    wrap:set_text("one two three four five six seven eight nine ten eleven twelve")
  )lua"),
            "");
  draw();
  const int32_t lines = label.total_lines();
  // More than two lines proves that wrapping took place; otherwise one unwrapped line could
  // satisfy the comparison below.
  EXPECT_GT(lines, 2);
  EXPECT_EQ(text_bands(this, 0, 120, 0, 120), lines);
  // Takes the label off the screen before the local object is destroyed.
  label.unparent();
}

}  // namespace
