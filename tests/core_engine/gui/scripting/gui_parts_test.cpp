// Widgets that live inside others (a composite's parts) and the program's
// screen are not the scripts' to delete; tolua's ownership builtins take
// only what a binding made for Lua and cast only along the base chain.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_event_import.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

// Every class of the package, as a path from the root ("Event.Key").
std::vector<std::string> class_paths() {
  // Root classes come with an empty module and keep their bare name, while nested ones get their
  // module in front: module "Event" with "class Key" gives "Event.Key". The 6 in substr is the
  // length of "class " with its space.
  std::vector<std::string> paths;
  for (const auto& [module, names] :
       tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui")) {
    if (module == "types") continue;
    for (const std::string& name : names) {
      // A search for the prefix that may only start at 0, so entries of other kinds, such as
      // functions, are dropped even if "class " stands further along in them.
      if (name.rfind("class ", 0) == 0) {
        paths.push_back(module.empty() ? name.substr(6) : module + "." + name.substr(6));
      }
    }
  }
  return paths;
}

// The program's screen (made here, not by a script) as the global
// `screen`, drawn by draw_screen().
class GuiPartsTest : public GuiPackageTest {
 protected:
  // The screen is pushed under its own type "Screen", so scripts reach its Screen members without
  // a cast. The probes run last, and an error in them is a fatal failure that keeps the test body
  // from running on half a setup.
  void SetUp() override {
    GuiPackageTest::SetUp();
    dispatcher = std::make_unique<TestEventImport>();
    // The previous size is static and so outlives any one screen; it is reset before the screen is
    // made and again after it is gone, so that no test starts from another's size.
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(320, 240);
    script_push_gui<Screen>(L, screen.get(), "Screen");
    lua_setglobal(L, "screen");
    // A lambda that captures can't be a lua_CFunction, so the screen travels as an upvalue. The
    // raw pointer stays good for as long as scripts can run, since TearDown closes the Lua state
    // before it frees the screen.
    lua_pushlightuserdata(L, screen.get());
    lua_pushcclosure(
        L,
        [](lua_State* state) {
          static_cast<Screen*>(lua_touserdata(state, lua_upvalueindex(1)))->draw_tree();
          return 0;
        },
        1);
    lua_setglobal(L, "draw_screen");
    // light_of(box): the object's address as a light userdata.
    lua_pushcfunction(L, [](lua_State* state) {
      // A tolua box is a full userdata whose block holds the object's address, so one dereference
      // gives the object itself. The argument must be such a box. The result carries the same
      // address without the box's type, which is what the cast test needs.
      lua_pushlightuserdata(state, *static_cast<void**>(lua_touserdata(state, 1)));
      return 1;
    });
    lua_setglobal(L, "light_of");
    lua_newtable(L);
    int i = 0;
    for (const std::string& path : class_paths()) {
      lua_pushstring(L, path.c_str());
      // The string is on top and the table just below it, hence -2; the call pops the string
      // again. Counting up before use makes the first index 1, where ipairs starts.
      lua_rawseti(L, -2, ++i);
    }
    lua_setglobal(L, "class_paths");
    ASSERT_EQ(run(kProbes), "");
  }
  // lua_close runs the finalizers of the boxes still alive, so it comes while the screen and its
  // widgets exist. The screen goes next and the dispatcher after it. The last call names
  // RecordingRendererFixture and so passes over GuiPackageTest, as the Lua state is already closed
  // here.
  void TearDown() override {
    lua_close(L);
    L = nullptr;
    screen.reset();
    Screen::reset_previous_size_for_tests();
    dispatcher.reset();
    RecordingRendererFixture<>::TearDown();
  }

  // class_at follows a path with rawget, so a name inherited through a metatable doesn't count as
  // found. is_a accepts the exact type, its const form, or a base listed for the object's
  // metatable in tolua_super. members climbs the metatables from the class upwards and keeps the
  // first value it meets, so an override hides its base. parts_of calls each getter under pcall,
  // because one that raises merely yields no part, and leaves out get_modal, whose call would
  // change the owner. It sorts what it found, as pairs has no fixed order and failure texts should
  // be stable.
  static constexpr const char* kProbes = R"lua(
    local registry = debug.getregistry()
    function class_at(path)
      local t = _G
      for part in string.gmatch(path, "[^.]+") do t = rawget(t, part) end
      return t
    end
    function is_a(object, want)
      if type(object) ~= "userdata" or getmetatable(object) == nil then return false end
      local t = tolua.type(object)
      if t == want or t == "const " .. want then return true end
      local bases = registry.tolua_super[getmetatable(object)]
      return type(bases) == "table" and bases[want] == true
    end
    -- A class's functions and variable getters with its bases', nearest first.
    function members(class)
      local functions, getters = {}, {}
      local t = class
      while type(t) == "table" do
        for name, value in pairs(t) do
          if type(name) == "string" and type(value) == "function" and functions[name] == nil then
            functions[name] = value
          end
        end
        for name, value in pairs(rawget(t, ".get") or {}) do
          if getters[name] == nil then getters[name] = value end
        end
        t = getmetatable(t)
      end
      return functions, getters
    end
    -- Getters that change their object.
    local not_getters = {get_modal = true}
    -- The widgets other than `owner` that reach scripts from it: every
    -- zero-argument get_*, every variable, every child.
    function parts_of(owner, class)
      local found = {}
      local function take(how, ok, value)
        if ok and is_a(value, "Widget") and not rawequal(value, owner) then
          found[#found + 1] = {how = how, part = value}
        end
      end
      local functions, getters = members(class)
      for name, f in pairs(functions) do
        if string.find(name, "^get_") and not not_getters[name] then
          take(name .. "()", pcall(f, owner))
        end
      end
      for name, g in pairs(getters) do take("." .. name, pcall(g, owner)) end
      for i = 0, owner:get_child_count() - 1 do
        take("get_child(" .. i .. ")", pcall(owner.get_child, owner, i))
      end
      table.sort(found, function(a, b) return a.how < b.how end)
      return found
    end
  )lua";

  // Declared before the screen, so that destruction in reverse order would also free the screen
  // first, as TearDown does.
  std::unique_ptr<TestEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
};

// delete on every part of every class that `new` makes raises and frees
// nothing: the part works on, and the owner draws and deletes cleanly.
TEST_F(GuiPartsTest, NoPartOfAnyCompositeIsDeleted) {
  // A class counts as an owner only if new works without arguments and gives a Widget; the others
  // are passed over. Each refused delete is tried a second time, since the first refusal must not
  // have changed who owns the part. The boxes in parts are kept past owner:delete() on purpose:
  // they must then raise for an invalid self instead of reaching freed memory. Drawing before and
  // after that delete shows that neither the owner nor the screen was left with a dangling child.
  // The two minimum counts stop the test from passing because the probes found nothing.
  ASSERT_EQ(run(R"lua(
    refused, accepted, owners = 0, {}, 0
    for _, path in ipairs(class_paths) do
      local class = class_at(path)
      local make = rawget(class, "new")
      local ok, owner = false, nil
      if type(make) == "function" then ok, owner = pcall(make, class) end
      if ok and is_a(owner, "Widget") then
        owners = owners + 1
        local parts = parts_of(owner, class)
        for _, p in ipairs(parts) do
          local deleted, err = pcall(p.part.delete, p.part)
          if deleted or not string.find(tostring(err), "delete: cannot delete a part of another widget", 1, true) then
            accepted[#accepted + 1] = path .. ":" .. p.how .. " " .. tostring(err)
          else
            refused = refused + 1
            -- Still there, and still a part.
            p.part:get_width()
            assert(not pcall(p.part.delete, p.part), path .. ":" .. p.how .. " twice")
            -- Nor through a parent that deletes its children (those the
            -- owner made so already stay so).
            local handed, why = pcall(p.part.set_parent_deletes, p.part)
            assert(handed or string.find(why, "cannot hand a part of another widget", 1, true),
                   path .. ":" .. p.how .. " " .. tostring(why))
          end
        end
        owner:unparent()
        screen:add_child(owner)
        owner:set_size(120, 90)
        draw_screen()
        owner:delete()
        draw_screen()
        for _, p in ipairs(parts) do
          fails(function() p.part:get_width() end, "invalid 'self' in function 'get_width'",
                path .. ":" .. p.how .. " after its owner")
        end
      elseif ok and owner ~= nil then
        -- Classes without delete (Point) leave what new made to Lua.
        if owner.delete then owner:delete() else tolua.takeownership(owner) end
      end
      collectgarbage("collect")
    end
    eq(table.concat(accepted, "\n"), "", "parts deleted")
    assert(owners > 60, "owners " .. owners)
    assert(refused > 130, "refused " .. refused)
  )lua"),
            "");
}

// The categories and leaf items a directory tree makes as paths arrive are
// its own as much as those it makes at construction.
TEST_F(GuiPartsTest, ADirectoryTreesLaterCategoriesAreParts) {
  // The last path shares the directory /a/b with the first, so it arrives when that category
  // already exists. The labels are made by the script and handed over with set_parent_deletes, so
  // tree:delete() covers them too. walk goes down into every child, whether or not it is a tree
  // item, so an item nested inside some other widget is still reached. The count is a minimum, as
  // it also takes in whatever items the tree made at construction.
  ASSERT_EQ(run(R"lua(
    local tree = DirectoryTree:new()
    screen:add_child(tree)
    for _, path in ipairs({"/a/b/x", "/a/c/y", "/d/z", "/a/b/w"}) do
      local l = Label:new()
      l:set_text(path)
      l:set_parent_deletes()
      tree:add_item(l, path)
    end
    local items = 0
    local function walk(w)
      for i = 0, w:get_child_count() - 1 do
        local c = w:get_child(i)
        -- get_child answers a Widget: a cast tells a tree item from a label.
        if pcall(tolua.cast, c, "TreeItem") then
          local deleted, err = pcall(c.delete, c)
          assert(not deleted and string.find(tostring(err),
                 "delete: cannot delete a part of another widget", 1, true), tostring(err))
          items = items + 1
        end
        walk(c)
      end
    end
    walk(tree)
    -- At least the root, a, b, c, d and the leaf items of b, c and d.
    assert(items >= 8, "tree items refused: " .. items)
    tree:set_size(200, 200)
    draw_screen()
    tree:delete()
    draw_screen()
  )lua"),
            "");
}

// The program's screen stays: deleting it, from itself or from any widget's
// top level, raises; a screen a script made is the script's.
TEST_F(GuiPartsTest, TheProgramsScreenIsNotDeleted) {
  // The three ways differ in how delete is found: through the box get_toplevel answers, through
  // the screen's own class, and as Widget's function called directly on a Screen. All must give
  // the same text. Screen:new() shows that the refusal depends on who made the object and not on
  // its class, since that screen can be deleted.
  ASSERT_EQ(run(R"lua(
    local w = Panel:new()
    screen:add_child(w)
    for what, f in pairs({
      top = function() w:get_toplevel():delete() end,
      self = function() screen:delete() end,
      widget = function() Widget.delete(screen) end,
    }) do
      fails(f, "delete: the screen belongs to the program", what)
    end
    eq(screen:get_child_count() > 0, true, "screen kept")
    draw_screen()
    w:delete()
    local own = Screen:new()
    own:delete()
    fails(function() own:get_width() end, "invalid 'self' in function 'get_width'", "own screen")
  )lua"),
            "");
  // w was the only child the script added, so the count falls from 1 to 0 only if w:delete() also
  // took it out of its parent.
  EXPECT_EQ(screen->get_child_count(), 0);
}

// tolua.takeownership takes only what a binding made: each value that
// lives inside an engine object (or is one) raises, and nothing is freed.
TEST_F(GuiPartsTest, TakeOwnershipRefusesEngineObjects) {
  // Each value is first checked against nil, so that a missing member can't pass as a refusal.
  // After the collections every box must still have a type and the range and label must still
  // answer. The end covers what may be taken: an object from Panel:new() passes to Lua and gives
  // true, while one from Panel() belongs to Lua from the start and gives false. Objects made by
  // new and not handed over are deleted by the script.
  ASSERT_EQ(run(R"lua(
    local w = Panel:new()
    screen:add_child(w)
    local slider = HSlider:new()
    screen:add_child(slider)
    local radio = RadioButton:new()
    screen:add_child(radio)
    local item = TreeItem:new()
    local config = ConfigItem()
    local event = Event()
    local values = {
      {"a signal member", w.click},
      {"tooltip data", w:get_tooltip_data()},
      {"draw area", screen:get_draw_area()},
      {"a tree item's label", item.label},
      {"a config item's range", config.range},
      {"an event's key record", event.key},
      {"its modifiers", event.key.mod},
      {"a slider's range", slider:get_range()},
      {"a radio button's group", radio:get_group()},
      {"the screen", screen},
      {"a part", item:get_child(0)},
    }
    for _, v in ipairs(values) do
      assert(v[2] ~= nil, v[1] .. " missing")
      fails(function() tolua.takeownership(v[2]) end,
            "takeownership: the object belongs to another owner", v[1])
    end
    collectgarbage("collect")
    collectgarbage("collect")
    for _, v in ipairs(values) do assert(tolua.type(v[2]) ~= nil, v[1]) end
    eq(slider:get_range():get_val(), slider:get_range():get_val(), "range kept")
    eq(item.label:get_width() >= 0, true, "label kept")
    draw_screen()
    -- What a binding made may be handed to Lua.
    local made = Panel:new()
    eq(tolua.takeownership(made), true, "made by new")
    made = nil
    local own = Panel()
    eq(tolua.takeownership(own), false, "Lua's own already")
    collectgarbage("collect")
    item:delete()
    w:delete()
    slider:delete()
    radio:delete()
  )lua"),
            "");
}

// tolua.cast goes along the object's base chain only; a box a cast made
// dies with the object.
TEST_F(GuiPartsTest, CastFollowsTheBaseChain) {
  // The refusals run first because their texts quote the box's current type: the button's label is
  // still a "Widget" there, and the later cast to "Label" changes that same box, as rawequal
  // shows. A nil comes back as nil, but a table or a light userdata raises, having no tolua type
  // to check. StyleBox is registered under two names, and a box cast to the second must also stop
  // working once the style is deleted.
  ASSERT_EQ(run(R"lua(
    local panel = Panel:new()
    local button = Button:new()
    local label = button:get_child(0)
    eq(tolua.type(label), "Widget", "pushed as a widget")
    for what, c in pairs({
      unrelated = {panel, "Range", "cast: 'Panel' is not a 'Range'"},
      record = {panel, "StyleBox", "cast: 'Panel' is not a 'StyleBox'"},
      sibling = {button, "Label", "cast: 'Button' is not a 'Label'"},
      wrong_down = {label, "Button", "cast: 'Widget' is not a 'Button'"},
      light = {light_of(panel), "Panel", "cast: a tolua object expected"},
      table = {{}, "Panel", "cast: a tolua object expected"},
    }) do
      fails(function() tolua.cast(c[1], c[2]) end, c[3], what)
    end
    eq(rawequal(tolua.cast(panel, "Widget"), panel), true, "up")
    eq(rawequal(tolua.cast(label, "Label"), label), true, "down to what it is")
    eq(tolua.type(label), "Label", "retyped")
    eq(tolua.cast(nil, "Panel"), nil, "nil")
    local style = StyleBox:new()
    local drawn = tolua.cast(style, "Drawable::StyleBox")
    eq(tolua.type(drawn), "Drawable::StyleBox", "the style's other name")
    local box = VBox:new()
    box:set_style(drawn)
    style:delete()
    fails(function() box:set_style(drawn) end, nil, "cast box of a deleted style")
    local kept = tolua.cast(panel, "Widget")
    panel:delete()
    fails(function() kept:get_width() end, "invalid 'self' in function 'get_width'", "cast box")
    button:delete()
    fails(function() label:get_width() end, "invalid 'self' in function 'get_width'", "part")
    box:delete()
  )lua"),
            "");
}

// Members renamed for scripts name their Lua name in their errors, as the
// texts the interface quotes ("variable 'name'", "variable 'quit_requested'").
TEST_F(GuiPartsTest, RenamedMembersNameTheLuaMember) {
  // A deleted object's box still finds its class's members, so the access gets as far as the check
  // of self. A row holds class, member, message pattern, number of arguments and the argument.
  // unpack with an explicit end passes exactly that many: {Label, "set_text_provider", func, 1}
  // sends one nil, while the Window rows for title and icon send "x". The number has to fit, or
  // the error would be about the arguments instead of self.
  ASSERT_EQ(run(R"lua(
    local function dead(class)
      local o = class:new()
      o:delete()
      return o
    end
    local variable = "invalid 'self' in accessing variable '%s'"
    local func = "invalid 'self' in function '%s'"
    for _, c in ipairs({
      {DragData, "name", variable}, {DragData, "type", variable},
      {Screen, "quit_requested", variable}, {Panel, "draw", variable},
      {Label, "user_mouse_enter", variable}, {Label, "user_mouse_leave", variable},
      {Screen, "get_style", func}, {ComboBox, "get_text", func},
      {Label, "set_text_provider", func, 1}, {Label, "set_config_item", func, 1},
      {Button, "set_config_item", func, 1}, {Window, "set_config_item", func, 1},
      {Window, "set_title", func, 1, "x"}, {Window, "set_icon", func, 1, "x"},
    }) do
      local o = dead(c[1])
      local want = string.format(c[3], c[2])
      if c[3] == variable then
        fails(function() return o[c[2]] end, want, c[2])
      else
        local n = c[4] or 0
        fails(function() return o[c[2]](o, unpack({c[5]}, 1, n)) end, want, c[2])
      end
    end
  )lua"),
            "");
}

// The event record a handler is lent is the dispatcher's, and so are its
// kind records: taking them raises, and the emission goes on.
TEST_F(GuiPartsTest, TakeOwnershipRefusesTheEventOfAHandler) {
  // Declared before the panel, so the panel and its signals are destroyed while the bridge and the
  // Lua state still exist.
  LuaSignalHandlerAppEntity bridge(L);
  Panel panel;
  script_push_gui<Panel>(L, &panel, "Panel");
  lua_setglobal(L, "panel");
  // A refusal with the right text stores the value's name. A value that was taken stores false,
  // which keeps the count at 3 but fails the later assert; an error with another text gives nil,
  // which stores nothing and leaves the count short.
  ASSERT_EQ(run(R"lua(
    refusals = {}
    connect_signal(panel.input, function(ev)
      for what, v in pairs({event = ev, key = ev.key, mod = ev.key.mod}) do
        local ok, err = pcall(tolua.takeownership, v)
        refusals[#refusals + 1] = not ok and err:find("belongs to another owner", 1, true) and what
      end
      collectgarbage("collect")
      return false
    end)
  )lua"),
            "");
  Event event;
  // The event lives in this stack frame and is lent by address, so a collector that came to own it
  // would try to free memory that never came from the heap.
  panel.input.emit(&event);
  // A second chunk can read refusals only because the first made it a global.
  EXPECT_EQ(run(R"lua(
    eq(#refusals, 3, "refused")
    for i = 1, 3 do assert(refusals[i], "taken " .. i) end
  )lua"),
            "");
}

}  // namespace
