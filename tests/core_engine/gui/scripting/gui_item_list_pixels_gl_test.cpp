// An item list built by a script and drawn by the OpenGL back end into a
// 64 x 64 window; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/item_list.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;

class GuiItemListPixelsGLTest : public GuiPixelsGLTest {
 protected:
  void open_packages() override { ASSERT_EQ(tolua_rgba_color_open(L), 1); }
};

// Twenty items, room for five rows: selecting item 17 scrolls it into the
// last visible row, which is drawn with the selected background.
TEST_F(GuiItemListPixelsGLTest, SelectingAnItemBelowScrollsItIntoViewHighlighted) {
  ASSERT_EQ(run(R"lua(
    list = ItemList:new()
    list:set_parent_deletes()
    screen:add_child(list)
    list:set_pos(0, 0)
    list:set_size(64, 64)
    list:set_borders(0, 0, 0, 0)
    list:change_list_mode(0)
    list:set_selected_back_color(RGBA_Color(255, 0, 0, 255))
  )lua"),
            "");
  lua_getglobal(L, "list");
  auto* list = static_cast<ItemList*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(list, nullptr);
  draw();
  // Sized for exactly five rows before any row exists.
  const int32_t pitch = list->get_row_height() + 2;
  ASSERT_GT(pitch, 2);
  ASSERT_EQ(run(("list:set_size(64, " + std::to_string(5 * pitch) + ")").c_str()), "");
  ASSERT_EQ(run("for i = 0, 19 do list:add('item ' .. i) end"), "");
  draw();
  ASSERT_EQ(list->get_rows_that_fit(), 5) << pitch << " " << list->get_height();
  ASSERT_EQ(run("list:select_item(17)"), "");
  draw();
  draw();
  EXPECT_EQ(list->get_first_visible_index(), 13);
  EXPECT_EQ(list->get_selected_item_index(), 17);
  DragContainer* last = list->get_row(4);
  DragContainer* first = list->get_row(0);
  ASSERT_NE(last, nullptr);
  ASSERT_NE(first, nullptr);
  const int y_last = last->get_global_y() + last->get_height() / 2;
  const int y_first = first->get_global_y() + first->get_height() / 2;
  const Pixel selected = gui_pixel(8, y_last);
  const Pixel other = gui_pixel(8, y_first);
  EXPECT_GT(selected[0], 200) << y_last;
  EXPECT_LT(selected[1], 60);
  EXPECT_LT(other[0], 100) << y_first;
  // The scroll bar on the right is drawn: the list scrolls.
  EXPECT_GT(gui_pixel(60, y_last)[1], 100);
}

}  // namespace
