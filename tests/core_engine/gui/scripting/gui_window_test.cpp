/*
 * Checks the Lua binding of windows and tooltips, from the order in which names are registered to
 * the behaviour behind them. Window tests build objects in Lua chunks under a 400 x 300 screen,
 * then compare the native object with what the script saw. Tooltip tests move an injected pointer
 * over a panel and advance a manual clock until the handler's answer decides whether the tooltip
 * shows. Both fixtures keep a signal bridge on the Lua state, which has to go before the state is
 * closed. Ownership runs through all of it: objects made with `new` need a parent that deletes
 * them or an explicit delete.
 */
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/scripting/window_script_api.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Counts its destructions.
class CountedWindow : public Window {
 public:
  explicit CountedWindow(int* destroyed) : destroyed(destroyed) {}
  ~CountedWindow() override { ++*destroyed; }

 private:
  // Belongs to the test and must outlive the window, because the destructor writes through it.
  int* destroyed;
};

// Compares the registered names as ordered lists, so moving a binding fails the test just as
// removing one does.
TEST(GuiWindowRegistration, WindowMembersThenTheTooltipFunctions) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  // Stops with the source path when nothing was read; otherwise operator[] below would quietly
  // create empty lists and report misleading differences.
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  const Names functions_before = {"new",
                                  "new_local",
                                  ".call",
                                  "delete",
                                  "get_title",
                                  "get_dockable",
                                  "get_close_button",
                                  "get_max_med_button",
                                  "get_min_button",
                                  "get_transparent_button",
                                  "get_expand_window_button",
                                  "get_title_label",
                                  "set_title",
                                  "set_title",
                                  "set_title_vseparation",
                                  "set_dockable",
                                  "add_child"};
  const Names variables = {"close", "transparent", "title_changed"};
  const Names functions_middle = {"set_config_item", "close_signal", "transparent_signal",
                                  "close_user"};
  const Names constants = {"D_NONE",   "D_TOP", "D_RIGHT",      "D_BOTTOM",   "D_LEFT",
                           "D_CENTER", "D_ALL", "C_HORIZONTAL", "C_VERTICAL", "C_BOTH"};
  const Names functions_after = {"set_show_titlebar",
                                 "set_titlebar_inside_border",
                                 "is_titlebar_visible",
                                 "set_icon",
                                 "set_delete_self",
                                 "set_fullscreen_mode",
                                 "get_fullscreen_mode",
                                 "toggle_fullscreen_mode",
                                 "allow_resize",
                                 "allow_drag",
                                 "set_allowed_drag",
                                 "add_attached_window",
                                 "shade",
                                 "get_shade_state",
                                 "center",
                                 "set_shadow_size",
                                 "set_border_left",
                                 "set_border_right",
                                 "set_border_top",
                                 "set_border_bottom",
                                 "set_borders",
                                 "set_titlebar_right_separator",
                                 "get_border_left",
                                 "get_border_right",
                                 "get_border_top",
                                 "get_border_bottom",
                                 "resize_childs_internal"};
  // Counts registrations, not distinct names: 17 + 4 + 27 = 48, with set_title counted twice for
  // its two overloads.
  EXPECT_EQ(functions_before.size() + functions_middle.size() + functions_after.size(), 48u);
  Names want = functions_before;
  // The parts are joined in registration order, with the variables between the first two groups of
  // functions and the constants before the last group.
  for (const Names* part : {&variables, &functions_middle, &constants, &functions_after}) {
    want.insert(want.end(), part->begin(), part->end());
  }
  EXPECT_EQ(modules["Window"], want);

  // In the root: the window class, the three tooltip functions, then the
  // classes from WrapLabel on.
  const Names& root = modules[""];
  auto at = std::find(root.begin(), root.end(), "class Window");
  ASSERT_NE(at, root.end());
  const Names after(at, root.end());
  // Guards the iterator arithmetic below, which would run past the end of a shorter list.
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(Names(after.begin(), after.begin() + 4),
            (Names{"class Window", "register_tooltip_widget", "unregister_tooltip_widget",
                   "get_tooltip_signal"}));
  // The list may end after the four names; a fifth, if there is one, must be WrapLabel.
  if (after.size() > 4) {
    EXPECT_EQ(after[4], "class WrapLabel");
  }
}

// Windows on the recording back end, with the application entities' signal
// bridge; `screen` is a Screen 400 x 300 with a draw area.
class GuiWindowTest : public GuiPackageTest {
 protected:
  void SetUp() override {
    GuiPackageTest::SetUp();
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
    // The remembered size belongs to the class, so a Screen from an earlier test could influence
    // this one. It is cleared before the Screen is built and again after it is destroyed.
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(400, 300);
    give("screen", screen.get(), "Widget");
  }
  // The screen goes first, while the bridge and the Lua state still exist, and takes along the
  // windows that were marked with set_parent_deletes. The bridge follows, and the base fixture
  // comes last.
  void TearDown() override {
    screen.reset();
    Screen::reset_previous_size_for_tests();
    bridge.reset();
    GuiPackageTest::TearDown();
  }
  // `widget` as the global `name` under `type`.
  template <typename T>
  void give(const char* name, T* widget, const char* type) {
    script_push_gui<T>(L, widget, type);
    lua_setglobal(L, name);
  }
  // The native object of the global `name`; null for an emptied box.
  template <typename T>
  T* global_object(const char* name) {
    lua_getglobal(L, name);
    void* object = script_box_object(L, -1);
    lua_pop(L, 1);
    // The cast has no type check, so T must match what the global holds.
    return static_cast<T*>(object);
  }

  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
  std::unique_ptr<Screen> screen;
};

// A refused call must leave no trace: after set_title(5) and set_title(nil) the change count is 2,
// and the call with a table raises an error without adding to it.
TEST_F(GuiWindowTest, TitleCentringShadowAndFlags) {
  ASSERT_EQ(run(R"lua(
    win = Window:new()
    win:set_parent_deletes()
    screen:add_child(win)
    eq(win:get_title(), "No title", "new window")
    changes = 0
    connect_signal(win.title_changed, function() changes = changes + 1 end)
    win:set_title(5)
    eq(win:get_title(), "5", "a number")
    eq(changes, 1, "title_changed once")
    win:set_title(nil)
    eq(win:get_title(), "", "nil")
    fails(function() win:set_title({}) end, arg_error("set_title", 2, "table", "string"),
          "a table reaches the first overload")
    eq(changes, 2, "no change for the refused call")
    eq(Window.D_ALL, 31, "D_ALL")
    eq(Window.D_CENTER, 16, "D_CENTER")
    eq(Window.C_BOTH, 2, "C_BOTH")
    eq(win:get_dockable(), true, "dockable")
    win:set_dockable(false)
    eq(win:get_dockable(), false, "not dockable")
  )lua"),
            "");
  auto* win = global_object<Window>("win");
  ASSERT_NE(win, nullptr);
  // The label shows what get_title reports: nil became an empty title, not "No title".
  EXPECT_EQ(win->get_title_label()->get_text(), "");

  // Centred in a 400 x 300 screen: a 101 x 61 window, halves truncated.
  struct Case {
    const char* call;
    int x, y;
  };
  // Screen and window are halved separately: x = 200 - 50 = 150 and y = 150 - 30 = 120.
  // Subtracting first and halving afterwards would give 149 and 119. No argument acts like mode 2,
  // and the unknown modes 3 and -1 leave the window at (3, 7).
  for (const Case& c : {Case{"win:center(0)", 150, 7}, Case{"win:center(1)", 3, 120},
                        Case{"win:center(2)", 150, 120}, Case{"win:center()", 150, 120},
                        Case{"win:center(Window.C_HORIZONTAL)", 150, 7},
                        Case{"win:center(3)", 3, 7}, Case{"win:center(-1)", 3, 7}}) {
    SCOPED_TRACE(c.call);
    // Puts the window back to (3, 7) before each call, so a leftover from the previous case cannot
    // pass for a result.
    ASSERT_EQ(run(std::string("win:set_size(101, 61) win:set_pos(3, 7) ") + c.call), "");
    EXPECT_EQ(win->get_pos_x(), c.x);
    EXPECT_EQ(win->get_pos_y(), c.y);
  }

  ASSERT_EQ(run("win:set_shadow_size(4)"), "");
  EXPECT_EQ(win->get_shadow_size(), 4);
  // With one argument the offset is 10; the second argument of the next call sets it to 2.
  EXPECT_EQ(win->get_shadow_offset(), 10);
  ASSERT_EQ(run("win:set_shadow_size(6, 2)"), "");
  EXPECT_EQ(win->get_shadow_offset(), 2);

  // Engine order of the four borders: left, top, right, bottom.
  ASSERT_EQ(run(R"lua(
    win:set_borders(1, 2, 3, 4)
    eq(string.format("%d %d %d %d", win:get_border_left(), win:get_border_top(),
                     win:get_border_right(), win:get_border_bottom()), "1 2 3 4", "borders")
    win:set_border_bottom(9)
    eq(win:get_border_bottom(), 9, "bottom")
    win:set_allowed_drag(Window.D_TOP + Window.D_LEFT)
    win:allow_resize(false)
    win:allow_drag(true)
    win:set_show_titlebar(false)
    eq(win:is_titlebar_visible(), false, "titlebar hidden")
    win:set_title_vseparation(655350001)
  )lua"),
            "");
  // Reads the flags from the native object, since the chunk above set them without checking them.
  EXPECT_FALSE(win->is_resize_allowed());
  EXPECT_TRUE(win->is_drag_allowed());
}

// transparent_signal twice leaves the content opaque; shade flips its flag.
TEST_F(GuiWindowTest, TransparencyAndShadingFlipBack) {
  ASSERT_EQ(run(R"lua(
    win = Window:new()
    win:set_parent_deletes()
    screen:add_child(win)
    win:set_size(120, 80)
  )lua"),
            "");
  auto* win = global_object<Window>("win");
  ASSERT_NE(win, nullptr);
  // The pointer is taken once and read after both calls, so the alpha changes must happen on this
  // same draw area.
  Drawable* content = win->get_content().get_draw_area();
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(run("win:transparent_signal()"), "");
  // The first call lowers the content's alpha to 50; the second restores 255 together with the
  // flag.
  EXPECT_EQ(content->get_alpha(), 50);
  EXPECT_TRUE(win->is_transparent());
  ASSERT_EQ(run("win:transparent_signal()"), "");
  EXPECT_EQ(content->get_alpha(), 255);
  EXPECT_FALSE(win->is_transparent());

  EXPECT_EQ(run(R"lua(
    eq(win:get_shade_state(), false, "start")
    win:shade(true)
    eq(win:get_shade_state(), true, "once")
    win:shade(true)
    eq(win:get_shade_state(), false, "twice: the flag flips back")
  )lua"),
            "");
  // Just the flag flips back. Both calls asked for shading, so the content stays hidden even
  // though get_shade_state answers false.
  EXPECT_FALSE(win->get_content().is_visible());
}

// The icon text is in XPM form: "2 1 1 1" announces one row and one colour, which with the header
// makes three lines. set_icon hands its argument back whether or not it made a copy.
TEST_F(GuiWindowTest, IconIsCopiedOnceAndOnlyWithBuiltInImages) {
  // The counter is shared by all windows, so the test compares against its starting value instead
  // of zero.
  const size_t copies = window_icon_copies();
  ASSERT_EQ(run(R"lua(
    win = Window()
    local first = "2 1 1 1\n. c #ff0000\n.."
    eq(win:set_icon(first), first, "answers its argument")
    eq(win:set_icon("other"), "other", "second call")
    eq(win:set_icon(nil), nil, "nil")
    plain = Window(false)
    eq(plain:set_icon("x"), "x", "no built-in images")
    -- A header announcing more lines than the text has.
    hostile = Window()
    hostile:set_icon("1 1000000 1 1\n. c #ff0000")
  )lua"),
            "");
  auto* win = global_object<Window>("win");
  ASSERT_NE(win, nullptr);
  ASSERT_NE(win->get_icon(), nullptr);
  // The first icon is still there, so neither the later call with "other" nor the one with nil
  // replaced it.
  EXPECT_STREQ(win->get_icon()[0], "2 1 1 1");
  EXPECT_STREQ(win->get_icon()[1], ". c #ff0000");
  EXPECT_STREQ(win->get_icon()[2], "..");
  // A window made without built-in images keeps no icon at all.
  EXPECT_EQ(global_object<Window>("plain")->get_icon(), nullptr);
  const char* const* hostile = global_object<Window>("hostile")->get_icon();
  ASSERT_NE(hostile, nullptr);
  // The header announces a million rows while the text has two lines. The window gets an icon
  // whose first line is empty instead of one read past the end of the text.
  EXPECT_STREQ(hostile[0], "");
  // One copy for win and one for hostile; the repeated calls on win and the call on plain add
  // none.
  EXPECT_EQ(window_icon_copies(), copies + 2);
  // The copies go with their windows.
  ASSERT_EQ(run("win, plain, hostile = nil collectgarbage('collect')"), "");
  EXPECT_EQ(window_icon_copies(), copies);
}

// After set_delete_self, close_signal ends the window: its boxes and those
// of what lived inside it are emptied.
TEST_F(GuiWindowTest, DeleteSelfOnCloseEmptiesTheBoxes) {
  int destroyed = 0;
  // Created in C++ and given to Lua without ownership, so closing is the one thing here that can
  // destroy it.
  auto* win = new CountedWindow(&destroyed);
  auto* label = new Label();
  label->set_parent_deletes();
  // add_child answers false for a child it has taken.
  ASSERT_FALSE(win->add_child(label));
  give("win", win, "Window");
  give("label", label, "Label");
  // Boxes are collected from four sources before closing: a label added in C++, a panel added by
  // the script, and the title label and close button that the window made itself. All of them have
  // to be emptied along with the window.
  ASSERT_EQ(run(R"lua(
    closed = nil
    connect_signal(win.close, function(w) closed = rawequal(w, win) end)
    child = Panel()
    child:set_parent_deletes()
    win:add_child(child)
    title = win:get_title_label()
    button = win:get_close_button()
    win:set_delete_self()
    win:close_user()
    win:close_signal()
  )lua"),
            "");
  // close_user and close_signal together destroy the window once.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(run(R"lua(
    eq(closed, true, "close handler got the window")
    fails(function() win:get_title() end, "invalid 'self' in function 'get_title'", "window")
    fails(function() child:get_width() end, "invalid 'self' in function 'get_width'", "child")
    fails(function() win.close = win.close end, nil, "signal of a gone window")
    -- One that Lua owned is not freed a second time by the collector.
    local owned = Window()
    owned:set_delete_self()
    owned:close_signal()
    owned = nil
    collectgarbage("collect")
  )lua"),
            "");
  // The globals are still userdata after the window is gone; what changed is that their native
  // pointer is null.
  for (const char* name : {"label", "title", "button"}) {
    SCOPED_TRACE(name);
    lua_getglobal(L, name);
    EXPECT_TRUE(lua_isuserdata(L, -1));
    EXPECT_EQ(script_box_object(L, -1), nullptr);
    lua_pop(L, 1);
  }
  // Repeated after the collection in the chunk above, to show that the collector did not touch the
  // closed window again.
  EXPECT_EQ(destroyed, 1);
}

// Two kinds of call are mixed here. Those wrapped in `fails` must raise an error, while the bare
// ones, such as add_child(nil) or attaching a window to itself, must return quietly. A signal can
// be assigned from another window's signal of the same type, but not from a number or from a
// different signal type.
TEST_F(GuiWindowTest, HostileArguments) {
  EXPECT_EQ(run(R"lua(
    local win = Window()
    fails(function() Window.center(nil) end, "invalid 'self' in function 'center'", "nil self")
    fails(function() win:center("x") end, arg_error("center", 2, "string", "number"), "string")
    fails(function() win:center(nil) end, nil, "nil mode")
    fails(function() Window.get_title(Panel()) end,
          arg_error("get_title", 1, "Panel", "const Window"), "a panel")
    fails(function() win.close = 3 end, value_error("number", "sigc::signal1<void,Window*>"),
          "signal from a number")
    fails(function() win.title_changed = win.close end, nil, "another signal type")
    win.close = Window().close
    win:add_child(nil)
    win:add_attached_window(nil)
    win:add_attached_window(win)
    win:set_config_item(nil)
    win:toggle_fullscreen_mode()
    eq(win:get_fullscreen_mode(), false, "no screen, no full screen")
    fails(function() Window.new_local("x") end, arg_error("new", 1, "string", "Window"), "ctor")
  )lua"),
            "");
}

// Without a Screen as parent the mode stays and the window says so.
TEST_F(GuiWindowTest, FullscreenNeedsAScreen) {
  // Empties the log, because the comparison below expects exactly one warning.
  logger.take();
  // The window is taken out of the panel at the end, so collecting the local panel later cannot
  // affect it.
  ASSERT_EQ(run(R"lua(
    win = Window()
    local p = Panel()
    p:add_child(win)
    win:set_fullscreen_mode(true)
    eq(win:get_fullscreen_mode(), false, "refused")
    win:unparent()
  )lua"),
            "");
  EXPECT_EQ(logged("Window", Logger::WARNING),
            std::vector<std::string>{"Top level widget isn't a screen\n"});
  // Made with `new` and marked, so the fixture's screen deletes it. Full screen takes its size
  // from that screen, 400 x 300.
  ASSERT_EQ(run(R"lua(
    full = Window:new()
    full:set_parent_deletes()
    screen:add_child(full)
    full:set_fullscreen_mode(true)
    eq(full:get_fullscreen_mode(), true, "on a screen")
    eq(full:get_width() .. "x" .. full:get_height(), "400x300", "the screen's size")
    full:set_fullscreen_mode(false)
  )lua"),
            "");
}

// Tooltips under the desktop importer, with input injected as SDL events
// and time on the manual clock.
class GuiTooltipTest : public PlatformInputTest {
 protected:
  // The base runs first because it provides the screen that is pushed here. The test helpers must
  // be loaded before any chunk that uses `eq` or `fails`, and the bridge must exist before a
  // handler is connected.
  void SetUp() override {
    PlatformInputTest::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(lua(kLuaTestHelpers), "");
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "screen");
    // A hovered panel whose tooltip widget is registered as "tip".
    ASSERT_EQ(lua(R"lua(
      target = Panel:new()
      target:set_parent_deletes()
      screen:add_child(target)
      target:set_pos(100, 100)
      target:set_size(100, 100)
      target:set_tooltip("hello")
      tip = Panel:new()
      tip:set_size(40, 20)
      tip:hide()
      register_tooltip_widget(tip, "tip")
      target:set_tooltip_widget("tip")
      seen = {}
    )lua"),
              "");
  }
  void TearDown() override {
    // Null when the test closed the state itself; that test then has to free the tooltip widget.
    // If a script already deleted it, the box is empty and global_widget returns null, which
    // delete ignores.
    if (L != nullptr) {
      // Made by new and never given to a parent that deletes it.
      delete global_widget("tip");
      close_state();
    }
    PlatformInputTest::TearDown();
  }
  // The bridge works on L, so it goes before lua_close. Setting L to null tells TearDown that
  // nothing is left to close.
  void close_state() {
    bridge.reset();
    lua_close(L);
    L = nullptr;
  }
  std::string lua(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      // Copied before the pop, since Lua may free its string once it leaves the stack. The pop
      // keeps the stack balanced between chunks.
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }
  // Moves the pointer onto the target, then steps 50 ms at a time until the
  // tooltip widget `tip` shows; the dispatcher's hover time then, or -1.
  int hover_ms_when_shown(Widget* tip, int steps) {
    run({motion(150, 150, 1, 1)});
    for (int i = 0; i < steps; ++i) {
      // Can be true in the first round alone, as later rounds would have returned at the end of
      // the one before. So -2 means the tooltip was visible before any time had passed.
      if (tip->is_visible()) return -2;
      clock->advance_milliseconds(50);
      // Advancing the manual clock does nothing by itself; the timer has to be updated for the
      // dispatcher to notice the hover time.
      timer->update();
      if (tip->is_visible()) return dispatcher->get_hover_ms();
    }
    return -1;
  }
  Widget* global_widget(const char* name) {
    lua_getglobal(L, name);
    void* object = script_box_object(L, -1);
    lua_pop(L, 1);
    return static_cast<Widget*>(object);
  }

  lua_State* L = nullptr;
  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};

TEST_F(GuiTooltipTest, HandlerAnswerDecidesAfterTheHoverTime) {
  Widget* tip = global_widget("tip");
  ASSERT_NE(tip, nullptr);
  struct Case {
    const char* answer;
    bool shown;
  };
  // The answer follows Lua's truth rules: nil and false keep the tooltip hidden, while true and
  // any string show it.
  for (const Case& c :
       {Case{"nil", false}, Case{"false", false}, Case{"true", true}, Case{"'yes'", true}}) {
    SCOPED_TRACE(c.answer);
    // The answer is pasted in as source text after `return`. The previous handler is disconnected
    // first, so one handler decides each case, and the trailing "x" reaches it as `extra`.
    ASSERT_EQ(lua(std::string(R"lua(
      seen = {}
      if connection then disconnect_signal(connection) end
      connection = connect_signal(get_tooltip_signal("tip"), function(record, show, extra)
        seen[#seen + 1] = tostring(show) .. " " .. (record:get_str_var("text") or "-") .. " " ..
                          tostring(extra)
        return )lua") +
                  c.answer +
                  R"lua(
      end, "x")
    )lua"),
              "");
    // 40 steps of 50 ms make 2000 ms, twice the hover time of at least 1000 ms expected below, so
    // -1 means refused and not merely too early.
    const int ms = hover_ms_when_shown(tip, 40);
    if (c.shown) {
      EXPECT_GE(ms, 1000);
      // The tooltip widget had no parent until now; showing it puts it under the screen.
      EXPECT_EQ(tip->get_parent(), screen.get());
      EXPECT_EQ(lua(R"lua(eq(seen[1], "true hello x", "the record"))lua"), "");
    } else {
      EXPECT_EQ(ms, -1);
      // Shows that the handler really was called with the same record and refused, as opposed to
      // never having been asked.
      EXPECT_EQ(lua(R"lua(eq(#seen > 0, true, "asked") eq(seen[1], "true hello x", "record"))lua"),
                "");
    }
    // Away from the target: hidden when the handler agrees.
    run({motion(10, 10, -1, -1)});
    // Hides the widget whatever the handler answered; otherwise the next case would get -2.
    tip->hide();
  }
}

// Two calls with one name give the same value; names never registered
// share the signal kept for no widget.
TEST_F(GuiTooltipTest, RegistrySignalsAndNames) {
  // set_tooltip_widget looks the name up when it is called: "tip" gives the widget while it is
  // registered, and nil when the call is repeated after unregistering.
  EXPECT_EQ(lua(R"lua(
    local s = get_tooltip_signal("tip")
    eq(rawequal(s, get_tooltip_signal("tip")), true, "one name")
    eq(tolua.type(s), "TooltipSignal", "type")
    eq(rawequal(get_tooltip_signal("a"), get_tooltip_signal("b")), true, "unknown names")
    eq(rawequal(s, get_tooltip_signal("a")), false, "a registered one differs")
    local p = Panel()
    p:set_tooltip_widget("b")
    eq(p:get_tooltip_widget(), nil, "a name without a widget")
    p:set_tooltip_widget("tip")
    eq(rawequal(p:get_tooltip_widget(), tip), true, "the registered widget")
    unregister_tooltip_widget("tip")
    p:set_tooltip_widget("tip")
    eq(p:get_tooltip_widget(), nil, "unregistered")
    unregister_tooltip_widget("never")
    register_tooltip_widget(nil, "none")
    fails(function() get_tooltip_signal({}) end, arg_error("get_tooltip_signal", 1, "table",
          "string"), "a table")
    fails(function() register_tooltip_widget(Point(), "x") end, nil, "a point")
  )lua"),
            "");
  // Registering nil is the one call that logs; unregistering the unknown name "never" stays
  // silent.
  EXPECT_EQ(logged("GUI Tooltips", Logger::ERROR_MINOR),
            std::vector<std::string>{"register_tooltip_widget: no widget for \"none\"\n"});
}

// A tooltip widget destroyed before the hover leaves the registry, and the
// signal value a script kept is emptied with it.
TEST_F(GuiTooltipTest, DestroyedTooltipWidgetShowsNothing) {
  ASSERT_EQ(lua(R"lua(
    kept = get_tooltip_signal("tip")
    connect_signal(kept, function() asked = true return true end)
    tip:delete()
  )lua"),
            "");
  // Deleting the widget was enough to take its name out of the registry, without a call to
  // unregister_tooltip_widget.
  EXPECT_EQ(dispatcher->get_tooltip_registry().find("tip"), nullptr);
  run({motion(150, 150, 1, 1)});
  // Waits the same 2000 ms as the handler test. hover_ms_when_shown cannot be used because it
  // reads the tooltip widget, which no longer exists.
  for (int i = 0; i < 40; ++i) {
    clock->advance_milliseconds(50);
    timer->update();
  }
  // The name can still be asked for and gives a TooltipSignal, but the value kept from before the
  // deletion can no longer be connected.
  EXPECT_EQ(lua(R"lua(
    eq(asked, nil, "no handler of the gone widget")
    fails(function() connect_signal(kept, function() end) end, nil, "emptied signal")
    eq(tolua.type(get_tooltip_signal("tip")), "TooltipSignal", "the name again")
  )lua"),
            "");
}

// Handlers die with their Lua state: a hover after the state closed calls
// nothing.
TEST_F(GuiTooltipTest, HandlersEndWithTheirState) {
  // Clearing the globals drops the script's references but destroys nothing, because both panels
  // were made with `new` and do not belong to Lua.
  ASSERT_EQ(lua(R"lua(
    connect_signal(get_tooltip_signal("tip"), function() return true end)
    tip = nil
    target = nil
  )lua"),
            "");
  // The reference stays valid across close_state because the signal lives in the dispatcher's
  // registry, not in the Lua state.
  TooltipSignal& signal = dispatcher->get_tooltip_registry().get_signal("tip");
  EXPECT_FALSE(signal.empty());
  close_state();
  // Closing must disconnect the handler; a connection left behind would call into a closed state
  // during the hover below.
  EXPECT_TRUE(signal.empty());
  run({motion(150, 150, 1, 1)});
  for (int i = 0; i < 40; ++i) {
    clock->advance_milliseconds(50);
    timer->update();
  }
  // Found through the registry, since the Lua global went with the state. The widget itself must
  // have survived.
  Widget* tip = dispatcher->get_tooltip_registry().find("tip");
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(tip->is_visible());
  // TearDown skips its own deletion when L is null, so the widget is freed here.
  delete tip;
}

}  // namespace
