// Radio and check buttons built by scripts, clicked through injected SDL
// events and drawn by the OpenGL back end into a 64 x 64 window.
#include <GL/gl.h>
#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/check_button.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/group_box.h"
#include "core_engine/gui/widgets/radio_button.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;

// Adds input to the pixel fixture, so that a test can click a widget through the SDL queue and
// then read its colour back from the window.
class GuiGroupsPixelsGLTest : public GuiPixelsGLTest {
 protected:
  // The clock, the timer and the dispatcher are made in this order, and after_screen drops them in
  // reverse, so none outlives one made before it.
  void before_screen() override {
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    dispatcher = std::make_unique<PlatformEventImport>();
  }
  // The dispatcher needs the screen as its top widget before it starts processing, and the screen
  // exists by the time this hook runs.
  void push_screen() override {
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    GuiPixelsGLTest::push_screen();
  }
  void after_screen() override {
    dispatcher.reset();
    timer.reset();
    clock.reset();
  }
  template <typename T>
  T* global(const std::string& name) {
    // Running the name as a return statement lets it be an expression such as radios[1], not just
    // a global. The conversion does not check the type, so T must match the object behind the
    // name.
    luaL_dostring(L, ("return " + name).c_str());
    T* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return object;
  }
  // Aims at the middle of the widget, so its position and size must already be laid out. Press and
  // release are pushed and processed one at a time.
  void click(Widget* w) {
    const int x = w->get_global_x() + w->get_width() / 2;
    const int y = w->get_global_y() + w->get_height() / 2;
    for (bool down : {true, false}) {
      SDL_Event e = mouse_button(down, x, y);
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
      renderer->process_events();
    }
  }
  // The pressed face is darker than the normal and hovered ones.
  bool shows_pressed(Widget* w) {
    // Samples a point four pixels in from the left edge at half height. Pressed means an even grey
    // with its channels between 161 and 189.
    const Pixel p = gui_pixel(w->get_global_x() + 4, w->get_global_y() + w->get_height() / 2);
    return p[0] < 190 && p[0] > 160 && p[0] == p[1] && p[1] == p[2];
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<PlatformEventImport> dispatcher;
};

TEST_F(GuiGroupsPixelsGLTest, ClickedRadioButtonIsTheOnlyOneMarked) {
  ASSERT_EQ(run(R"lua(
    box = GroupBox:new()
    box:set_parent_deletes()
    screen:add_child(box)
    box:set_pos(0, 0)
    box:set_size(64, 64)
    box:set_text("Options")
    local column = VBox:new()
    column:set_parent_deletes()
    box:add_child(column)
    group = ToggleButtonGroup:new()
    radios = {}
    for i = 1, 3 do
      radios[i] = RadioButton:new(group)
      radios[i]:set_parent_deletes()
      column:pack_expand(radios[i])
    end
  )lua"),
            "");
  // Positions and heights are valid only after this layout pass, and both click and shows_pressed
  // rely on them.
  screen->resize_childs();
  auto* box = global<GroupBox>("box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->get_text(), "Options");
  // The title is not a direct child of the title row: one more widget sits between them.
  EXPECT_EQ(box->get_title().get_parent()->get_parent(), &box->get_title_row());
  RadioButton* radios[3];
  for (int i = 0; i < 3; ++i) {
    radios[i] = global<RadioButton>("radios[" + std::to_string(i + 1) + "]");
    ASSERT_NE(radios[i], nullptr);
    ASSERT_GT(radios[i]->get_height(), 8);
  }
  draw();
  for (RadioButton* r : radios) EXPECT_FALSE(shows_pressed(r));
  // The second click on 1 matters: pressing the button already marked must leave it marked, where
  // a lone toggle would flip off.
  for (int which : {0, 2, 1, 1}) {
    SCOPED_TRACE(which);
    click(radios[which]);
    draw();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(radios[i]->is_pushed(), i == which) << i;
      EXPECT_EQ(shows_pressed(radios[i]), i == which) << i;
    }
  }
  EXPECT_EQ(run("group:delete()"), "");
}

// The check mark drawn flat red: left of the label when mirrored.
TEST_F(GuiGroupsPixelsGLTest, CheckMarkSideFollowsMirror) {
  // The second constructor argument starts the button mirrored, which the first mark_side call
  // relies on.
  ASSERT_EQ(run(R"lua(
    check = CheckButton:new(nil, true)
    check:set_parent_deletes()
    screen:add_child(check)
    check:set_pos(0, 0)
    check:set_size(64, 20)
    check:set_toggle(true)
  )lua"),
            "");
  auto* check = global<CheckButton>("check");
  ASSERT_NE(check, nullptr);
  // Only the pressed style is replaced, so red shows up just while the button is toggled on.
  ConfigItem red;
  red.name = "style_pressed";
  red.style.set_mode(StyleBox::FLAT);
  red.style.set_flat_center_color(RGBA_Color(255, 0, 0, 255));
  check->set_config_item(&red);
  // Where the red mark is along the row.
  auto mark_side = [&] {
    // Layout runs again on each call because set_mirror moves the mark. Row 10 is the middle of
    // the 20-pixel-high button, and column 32 splits the window in half. Red on both sides counts
    // as "none", so a mark that straddles the middle fails the test.
    screen->resize_childs();
    draw();
    int left = 0, right = 0;
    for (int x = 0; x < 64; ++x) {
      const Pixel p = gui_pixel(x, 10);
      if (p[0] > 200 && p[1] < 50 && p[2] < 50) (x < 32 ? left : right)++;
    }
    return left > 0 && right == 0 ? "left" : right > 0 && left == 0 ? "right" : "none";
  };
  EXPECT_STREQ(mark_side(), "left");
  ASSERT_EQ(run("check:set_mirror(false)"), "");
  EXPECT_STREQ(mark_side(), "right");
  ASSERT_EQ(run("check:set_toggle(false)"), "");
  EXPECT_STREQ(mark_side(), "none");
  // Mirroring must also work on a button that was never put on a screen, and must not toggle it.
  ASSERT_EQ(run("plain = CheckButton() plain:set_mirror(true) eq(plain:is_pushed(), false)"), "");
}

}  // namespace
