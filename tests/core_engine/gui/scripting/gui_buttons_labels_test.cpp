// Buttons, colour selectors, combo boxes, labels and links driven by
// scripts in real Lua states, with the application entities' signal bridge
// for the scripts' handlers.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/combo_box.h"
#include "core_engine/gui/widgets/config.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/string_text_provider.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/desktop/system_services.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Concatenates the lists in the given order and keeps duplicates, because an overloaded method is
// listed once per overload.
Names join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(GuiButtonsLabelsRegistration, MembersInRegistrationOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // One constructor overload gives the three names new, new_local and .call. Most of the classes
  // here register them first, followed by delete; ComboBox has the same four at its end, so the
  // place of this list in each join is part of what is checked.
  const Names with_delete = {"new", "new_local", ".call", "delete"};
  EXPECT_EQ(modules["Button"], join({with_delete,
                                     {"set_justify",
                                      "set_shadow",
                                      "set_label_vseparation",
                                      "set_label_hseparation",
                                      "set_label_color_normal",
                                      "set_label_color_over",
                                      "set_label_color_pressed",
                                      "get_text",
                                      "set_text",
                                      "set_selected",
                                      "add_child",
                                      "bind_with",
                                      "push",
                                      "user_mouse_enter",
                                      "user_mouse_leave",
                                      "double_click",
                                      "set_config_item",
                                      "get_config",
                                      "push_signal",
                                      "push_user"}}));
  EXPECT_EQ(modules["ColorSelector"],
            join({with_delete,
                  {"set_button_size", "add_color", "remove_all_colors", "set_selected_color",
                   "get_selected_color", "get_selected_data", "is_selected", "change"}}));
  // remove_option stands twice, once for the overload that takes an index and once for the one
  // that takes a text. ComboBoxRemovalsReachTheOptions below shows how a call chooses between
  // them.
  EXPECT_EQ(modules["ComboBox"], join({{"get_text", "get_selected", "add_option", "remove_option",
                                        "remove_option", "change_selection", "clear"},
                                       with_delete}));
  EXPECT_EQ(modules["Label"], join({with_delete,
                                    {"get_justify",
                                     "is_show_dots",
                                     "get_color",
                                     "set_justify",
                                     "set_show_dots",
                                     "set_use_richtext",
                                     "set_max_visible_length",
                                     "set_font",
                                     "set_font",
                                     "set_color",
                                     "set_shadow",
                                     "set_shadow_color",
                                     "set_shadow_color",
                                     "set_vseparation",
                                     "set_hseparation",
                                     "set_text_crop_mode",
                                     "set_text_scale",
                                     "set_text_provider",
                                     "set_text",
                                     "get_text",
                                     "get_vseparation",
                                     "get_hseparation",
                                     "format",
                                     "set_config_item",
                                     "get_min_width_internal",
                                     "get_min_height_internal",
                                     "user_mouse_enter",
                                     "user_mouse_leave"}}));
  EXPECT_EQ(modules["Link"], join({with_delete, {"get_url", "set_url"}}));
}

class GuiButtonsLabelsTest : public GuiPackageTest {
 protected:
  // The base fixture runs first because the colour package and the bridge both need its Lua state
  // L.
  void SetUp() override {
    GuiPackageTest::SetUp();
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
  }
  // Reverse order of SetUp: the bridge was built on L, so it goes before the base fixture takes
  // down its own state.
  void TearDown() override {
    bridge.reset();
    GuiPackageTest::TearDown();
  }
  // `widget` as the global `name` under `type`.
  template <typename T>
  void give(const char* name, T* widget, const char* type) {
    // The C++ tests below pass widgets that live on their own stack, so they can inspect the same
    // object after the script has changed it.
    script_push_gui<T>(L, widget, type);
    lua_setglobal(L, name);
  }
  // The object in global `name`, null unless it is of `type`.
  template <typename T>
  T* global(const char* name, const char* type) {
    // The type is checked before the cast, so a wrong type gives null and not a badly cast
    // pointer. The pop leaves the stack level. The result is borrowed: for an object that Lua owns
    // it is good only while the script still refers to it.
    lua_getglobal(L, name);
    tolua_Error error;
    T* out = tolua_isusertype(L, lua_gettop(L), type, 0, &error) != 0
                 ? static_cast<T*>(tolua_tousertype(L, lua_gettop(L), nullptr))
                 : nullptr;
    lua_pop(L, 1);
    return out;
  }

  // Carries the handlers that scripts attach with connect_signal. It exists from SetUp to
  // TearDown, so each chunk of a test can connect handlers.
  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};

TEST_F(GuiButtonsLabelsTest, TwinsPushOnceEachAndForgetADeletedTwin) {
  // The order string records who was pushed: the pushed button's own handler runs first, then its
  // twin's, giving "AB" from a and "BA" from b. One letter each shows that the push does not
  // bounce back. The binding has to end in three ways: b is deleted by the script, c is destroyed
  // with its parent box because of set_parent_deletes, and d is unbound with nil. After each one a
  // push of a must give just "A".
  EXPECT_EQ(run(R"lua(
    order = ""
    a = Button()
    b = Button:new()
    connect_signal(a.push, function() order = order .. "A" end)
    connect_signal(b.push, function() order = order .. "B" end)
    a:bind_with(b)
    a:push_signal()
    eq(order, "AB", "A pushed")
    order = ""
    b:push_signal()
    eq(order, "BA", "B pushed")
    b:delete()
    order = ""
    a:push_signal()
    eq(order, "A", "after B's delete")
    fails(function() b:push_signal() end, "invalid 'self' in function 'push_signal'", "B's value")
    -- A button the engine destroys (its parent goes) is forgotten too.
    local box = VBox:new()
    local c = Button:new()
    box:add_child(c)
    c:set_parent_deletes()
    connect_signal(c.push, function() order = order .. "C" end)
    a:bind_with(c)
    order = ""
    a:push_signal()
    eq(order, "AC", "bound to C")
    box:delete()
    order = ""
    a:push_signal()
    eq(order, "A", "after C's parent went")
    fails(function() c:push_signal() end, "invalid 'self' in function 'push_signal'", "C's value")
    -- nil unbinds.
    local d = Button()
    a:bind_with(d)
    a:bind_with(nil)
    connect_signal(d.push, function() order = order .. "D" end)
    order = ""
    a:push_signal()
    eq(order, "A", "unbound by nil")
  )lua"),
            "");
}

TEST_F(GuiButtonsLabelsTest, GetConfigIsAClassFunction) {
  // get_config expects the class table itself as self, so Button:get_config() works, while an
  // instance, a missing argument and the table of another class all raise an error. The fourth
  // argument of string.find turns patterns off, so the dot in the message is matched literally.
  // first and second are globals because the C++ code below fetches them by name.
  ASSERT_EQ(run(R"lua(
    first = Button:get_config()
    second = Button:get_config()
    eq(tolua.type(first), "Config", "type")
    eq(first ~= second, true, "two copies")
    local b = Button()
    fails(function() b:get_config() end, nil, "on an instance")
    local ok, err = pcall(b.get_config, b)
    eq(string.find(err, "error in function 'get_config'.", 1, true) ~= nil, true, err)
    fails(function() Button.get_config() end, nil, "without the class")
    fails(function() Label:get_config() end, nil, "on another class")
  )lua"),
            "");
  Config* first = global<Config>("first", "Config");
  Config* second = global<Config>("second", "Config");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two calls must give two objects. If they shared one, the collection at the end would free it
  // twice.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->type, "Button");
  const std::pair<const char*, int> want[] = {{"style_normal", ConfigItem::STYLEBOX},
                                              {"style_pressed", ConfigItem::STYLEBOX},
                                              {"style_over", ConfigItem::STYLEBOX},
                                              {"label_color", ConfigItem::COLOR}};
  // Stops the test on a wrong size, because the loop indexes the four entries of `want` by
  // position and would run past its end on a longer list.
  ASSERT_EQ(first->list.size(), 4u);
  size_t i = 0;
  for (const ConfigItem& item : first->list) {
    EXPECT_EQ(item.name, want[i].first) << i;
    // The expected types are stored as int in the pairs, hence the cast on this side.
    EXPECT_EQ(static_cast<int>(item.type), want[i].second) << i;
    ++i;
  }
  // The copies are Lua's: collected, they free (ASan checks).
  ASSERT_EQ(run("first, second = nil, nil collectgarbage('collect')"), "");
}

TEST_F(GuiButtonsLabelsTest, ButtonTextSeparationsAndArguments) {
  Button button;
  give("b", &button, "Button");
  // A nil text is accepted and empties the label, and a nil config item is accepted too, while a
  // nil colour and a number as twin are errors. The failing colour call comes after the valid one,
  // so the check below also shows that it left the colour alone.
  EXPECT_EQ(run(R"lua(
    b:set_text("go")
    eq(b:get_text(), "go", "text")
    b:set_text(nil)
    eq(b:get_text(), "", "nil text")
    b:set_label_color_over(RGBA_Color(1, 2, 3, 4))
    fails(function() b:set_label_color_over(nil) end, nil, "nil colour")
    fails(function() b:bind_with(5) end, nil, "number twin")
    b:set_config_item(nil)
  )lua"),
            "");
  EXPECT_EQ(button.get_label_color_over(), RGBA_Color(1, 2, 3, 4));
  // Read before the script runs, so the test compares with the button's own defaults and does not
  // repeat their numbers.
  const int32_t v = button.get_label().get_vseparation();
  const int32_t h = button.get_label().get_hseparation();
  // One value lies above the accepted range and one below it. Both setters get both values, and
  // neither may raise an error or change the separation.
  EXPECT_EQ(run("for _, n in ipairs({655350001, -1}) do b:set_label_vseparation(n) "
                "b:set_label_hseparation(n) end"),
            "");
  EXPECT_EQ(button.get_label().get_vseparation(), v);
  EXPECT_EQ(button.get_label().get_hseparation(), h);
}

TEST_F(GuiButtonsLabelsTest, LabelValuesFormatAndOverloads) {
  Label label;
  give("l", &label, "Label");
  // The format handler changes what the label stores, not what set_text returns: with "abc" the
  // script gets "abc" back and get_text gives "ABC". A handler that returns the number 12 is
  // ignored and the text stays as it was set. Writing to c.r changes a copy of the colour, and a
  // nil provider or config item leaves the label's text alone.
  EXPECT_EQ(run(R"lua(
    local fresh = Label()
    eq(fresh:get_text(), "label", "initial text")
    eq(fresh:get_vseparation(), 2, "vseparation")
    eq(fresh:get_hseparation(), 3, "hseparation")
    for _, n in ipairs({-1, 655350001}) do
      fresh:set_vseparation(n)
      eq(fresh:get_vseparation(), 2, "vseparation after " .. n)
    end
    fresh:set_vseparation(7)
    eq(fresh:get_vseparation(), 7, "a valid vseparation")

    l:set_shadow_color(256, 300, -1, 255)
    connect_signal(l.format, function(t) return string.upper(t) end)
    eq(l:set_text("abc"), "abc", "set_text returns the script's text")
    eq(l:get_text(), "ABC", "the label keeps the formatted text")
    -- A handler that answers no text keeps the text.
    local quiet = Label()
    connect_signal(quiet.format, function() return 12 end)
    quiet:set_text("kept")
    eq(quiet:get_text(), "kept", "non-string result")

    local c = l:get_color()
    c.r = 99
    eq(l:get_color().r ~= 99, true, "get_color is a copy")
    fails(function() l:set_font(true) end, nil, "boolean font")
    local ok, err = pcall(l.set_font, l, true)
    eq(string.find(err, "error in function 'set_font'.", 1, true) ~= nil, true, err)
    l:set_text_provider(nil)
    l:set_config_item(nil)
    eq(l:get_text(), "ABC", "nil provider keeps the text")
  )lua"),
            "");
  // The number overload keeps the low eight bits of each value: 256 becomes 0, 300 becomes 300 -
  // 256 = 44, -1 becomes 255, and 255 stays.
  EXPECT_EQ(label.get_shadow_color(), RGBA_Color(0, 44, 255, 255));
  // The same name also takes a colour object, which is the second set_shadow_color in the
  // registration list.
  EXPECT_EQ(run("l:set_shadow_color(RGBA_Color(5, 6, 7, 8))"), "");
  EXPECT_EQ(label.get_shadow_color(), RGBA_Color(5, 6, 7, 8));
}

TEST_F(GuiButtonsLabelsTest, LabelRenamedMouseSignals) {
  Label label;
  give("l", &label, "Label");
  ASSERT_EQ(run(R"lua(
    seen = ""
    connect_signal(l.user_mouse_enter, function() seen = seen .. "in " end)
    connect_signal(l.user_mouse_leave, function() seen = seen .. "out" end)
  )lua"),
            "");
  // The hooks are called straight from C++, so the test needs no screen or mouse event. The first
  // handler appends "in " with its space, which makes the joined result "in out".
  label.mouse_enter_hook();
  label.mouse_leave_hook();
  EXPECT_EQ(run("eq(seen, 'in out', 'both signals')"), "");
}

TEST_F(GuiButtonsLabelsTest, ProviderCollectedAfterHandoverStaysTheLabels) {
  Label label;
  give("l", &label, "Label");
  // Created with new because its lifetime follows a reference count: the script and the label each
  // hold a reference after the handover, and the last one to go frees it.
  auto* provider = new StringTextProvider();
  provider->set_text("kept");
  // Under the counted base, whose collector releases the script's reference.
  tolua_pushusertype(L, provider, "ITextProvider");
  // Makes Lua responsible for the value, so that collecting it releases the script's reference.
  // Without this the test would not exercise the handover at all.
  tolua_register_gc(L, lua_gettop(L));
  lua_setglobal(L, "p");
  // The first collection finds p unreachable and runs its finaliser, and the second frees the
  // memory of the value itself. The provider has to survive both.
  ASSERT_EQ(
      run("l:set_text_provider(p) p = nil collectgarbage('collect') collectgarbage('collect')"),
      "");
  EXPECT_EQ(label.get_text_provider(), provider);
  EXPECT_EQ(label.get_text(), "kept");
  EXPECT_EQ(label.get_visible_text(), "kept");
  // The script's reference is gone, so the one left is the label's. A count of 2 would mean a
  // leak.
  EXPECT_EQ(provider->ref_count, 1);
}

TEST_F(GuiButtonsLabelsTest, ColorSelectorAndComboBox) {
  // Colours added without data report 0, the same as when nothing is selected, so is_selected is
  // what tells the two apart. An unknown text drops the selection, which is why #00ff00 is
  // selected again before remove_all_colors: the false that follows must come from the removal. In
  // the combo box, clear empties the options but not the field, and a script's value for the field
  // becomes empty when the combo box is deleted.
  EXPECT_EQ(run(R"lua(
    local s = ColorSelector()
    eq(s:get_selected_color(), "#000000", "no colour")
    eq(s:get_selected_data(), 0, "no data")
    eq(s:is_selected(), false, "nothing selected")
    s:add_color("#ff0000")
    s:add_color("#00ff00", 7)
    s:set_selected_color("#ff0000")
    eq(s:get_selected_data(), 0, "default data")
    eq(s:is_selected(), true, "selected")
    s:set_selected_color("#00ff00")
    eq(s:get_selected_data(), 7, "data")
    eq(s:get_selected_color(), "#00ff00", "colour text")
    s:set_selected_color("#123456")
    eq(s:is_selected(), false, "unknown text")
    s:set_selected_color("#00ff00")
    s:remove_all_colors()
    eq(s:is_selected(), false, "after remove_all_colors")

    local c = ComboBox()
    c:add_option("a")
    c:change_selection("free text")
    eq(c:get_selected(), "free text", "change_selection")
    local field = c:get_text()
    eq(tolua.type(field), "Text", "the field's type")
    c:clear()
    eq(c:get_selected(), "free text", "clear keeps the field")
    c:delete()
    -- The field went with its combo box: its value is empty.
    eq(tolua.cast(field, "Widget"), nil, "the field's value")
  )lua"),
            "");
}

// A combo box's options as the engine holds them, after scripted removals.
TEST_F(GuiButtonsLabelsTest, ComboBoxRemovalsReachTheOptions) {
  ASSERT_EQ(run("c = ComboBox()"), "");
  // Borrowed from the script's global c, which stays set through all the cases below.
  ComboBox* combo = global<ComboBox>("c", "ComboBox");
  ASSERT_NE(combo, nullptr);
  struct Case {
    const char* chunk;
    std::vector<std::string> want;
  };
  // Indexes count from 0, and those out of range (5 and -1) remove nothing, as does an unknown
  // text. The third case is the surprising one: Lua accepts the string '0' as a number, so the
  // call lands in the index overload and removes "a", the option at index 0, not the option whose
  // text is "0".
  const Case cases[] = {{"c:remove_option(5) c:remove_option(-1)", {"a", "0", "b"}},
                        {"c:remove_option('zzz')", {"a", "0", "b"}},
                        {"c:remove_option('0')", {"0", "b"}},
                        {"c:remove_option(1)", {"a", "b"}},
                        {"c:remove_option('b')", {"a", "0"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    // Refills the list for each case, so an index means the same option each time and no case
    // depends on the one before.
    ASSERT_EQ(run("c:clear() for _, t in ipairs({'a', '0', 'b'}) do c:add_option(t) end"), "");
    ASSERT_EQ(run(c.chunk), "");
    EXPECT_EQ(combo->get_options(), c.want);
  }
}

// Puts a small shell script in the place of the program that opens addresses, so a test can see
// which addresses reach it without starting a browser.
class GuiLinkTest : public GuiButtonsLabelsTest {
 protected:
  void SetUp() override {
    GuiButtonsLabelsTest::SetUp();
    // Just the path: the file appears when the opener first runs, so its absence shows that
    // nothing was opened.
    out = dir.file("opened");
    const std::string script = dir.file("opener");
    {
      // The inner block closes the stream, so the script is complete on disk before it can be run.
      // It appends its first argument as one line, so several runs would leave several lines.
      std::ofstream s(script);
      s << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << out << "'\n";
    }
    // A newly written file is not executable, and the opener is started as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    set_url_opener(script);
  }
  void TearDown() override {
    // The opener is set through a free function and not on an object of this fixture, so it has to
    // be put back for the tests that follow.
    set_url_opener("xdg-open");
    GuiButtonsLabelsTest::TearDown();
  }
  // What the opener wrote once it wrote a line; it runs on its own, so
  // this waits for it (at most ten seconds).
  std::string opened() {
    std::string text;
    // The newline is the last thing the script writes for an address, so finding it means the line
    // is complete. If it never comes, the loop ends and the caller gets whatever was read,
    // possibly an empty string.
    for (int i = 0; i < 1000 && text.find('\n') == std::string::npos; ++i) {
      std::ifstream in(out);
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
      if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  TempDir dir;
  std::string out;
};

TEST_F(GuiLinkTest, OnlyWebAddressesOpen) {
  // Takes out what was logged earlier, because the check in the loop compares with a list of
  // exactly one message.
  logger.take();
  for (const char* url : {"file:///etc/passwd", "javascript:x"}) {
    SCOPED_TRACE(url);
    // With an empty text the link shows the address itself, and set_url returns both the address
    // and the text it was given. The refusal happens on the push, not in set_url, so get_url still
    // gives the address back. The long brackets keep Lua from interpreting characters in the
    // address.
    ASSERT_EQ(run(std::string("l = Link() local u, t = l:set_url([[") + url + "]], '') eq(u, [[" +
                  url + "]], 'address') eq(t, '', 'text') eq(l:get_url(), [[" + url +
                  "]], 'get_url') eq(l:get_text(), [[" + url +
                  "]], 'shows the address') l:push_signal()"),
              "");
    EXPECT_EQ(logged("Link", Logger::ERROR_MINOR),
              std::vector<std::string>{
                  "Link refused to open an address that is not an http or https URL"});
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  // The opener works: a web address reaches it.
  ASSERT_EQ(run("l = Link() eq(select(2, l:set_url('https://example.org/a', 'home')), 'home') "
                "eq(l:get_text(), 'home', 'text') l:push_signal()"),
            "");
  // Compares the whole file, so an address written by an earlier run of the opener would show up
  // as an extra line.
  EXPECT_EQ(opened(), "https://example.org/a\n");
}

}  // namespace
