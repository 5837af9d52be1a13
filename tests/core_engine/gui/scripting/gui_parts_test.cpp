// Widgets that live inside others (a composite's parts) and the program's
// screen are not the scripts' to delete; tolua's ownership builtins take
// only what a binding made for Lua and cast only along the base chain.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_event_import.h"
#include "tests/support/tolua_registration.h"

namespace {

// Every class of the package, as a path from the root ("Event.Key").
std::vector<std::string> class_paths() {
  std::vector<std::string> paths;
  for (const auto& [module, names] :
       tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui")) {
    if (module == "types") continue;
    for (const std::string& name : names) {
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
  void SetUp() override {
    GuiPackageTest::SetUp();
    dispatcher = std::make_unique<TestEventImport>();
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(320, 240);
    script_push_gui<Screen>(L, screen.get(), "Screen");
    lua_setglobal(L, "screen");
    lua_pushlightuserdata(L, screen.get());
    lua_pushcclosure(
        L,
        [](lua_State* state) {
          static_cast<Screen*>(lua_touserdata(state, lua_upvalueindex(1)))->draw_tree();
          return 0;
        },
        1);
    lua_setglobal(L, "draw_screen");
    lua_newtable(L);
    int i = 0;
    for (const std::string& path : class_paths()) {
      lua_pushstring(L, path.c_str());
      lua_rawseti(L, -2, ++i);
    }
    lua_setglobal(L, "class_paths");
    ASSERT_EQ(run(kProbes), "");
  }
  void TearDown() override {
    lua_close(L);
    L = nullptr;
    screen.reset();
    Screen::reset_previous_size_for_tests();
    dispatcher.reset();
    RecordingRendererFixture<>::TearDown();
  }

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

  std::unique_ptr<TestEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
};

// delete on every part of every class that `new` makes raises and frees
// nothing: the part works on, and the owner draws and deletes cleanly.
TEST_F(GuiPartsTest, NoPartOfAnyCompositeIsDeleted) {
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
          if os.getenv("PARTS_LIST") then io.stderr:write(path, " ", p.how, " ", tolua.type(p.part), "\n") end
          local deleted, err = true, nil
          if os.getenv("PARTS_TRACE") then io.stderr:write(path, " ", p.how, "\n") end
          if not os.getenv("PARTS_LIST") then deleted, err = pcall(p.part.delete, p.part) end
          if deleted or not string.find(tostring(err), "delete: cannot delete a part of another widget", 1, true) then
            accepted[#accepted + 1] = path .. ":" .. p.how .. " " .. tostring(err)
          else
            refused = refused + 1
            -- Still there, and still a part.
            p.part:get_width()
            assert(not pcall(p.part.delete, p.part), path .. ":" .. p.how .. " twice")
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
      elseif ok and owner ~= nil and owner.delete then
        owner:delete()
      end
      collectgarbage("collect")
    end
    eq(table.concat(accepted, "\n"), "", "parts deleted")
    assert(owners > 60, "owners " .. owners)
    assert(refused > 130, "refused " .. refused)
  )lua"),
            "");
}

// The program's screen stays: deleting it, from itself or from any widget's
// top level, raises; a screen a script made is the script's.
TEST_F(GuiPartsTest, TheProgramsScreenIsNotDeleted) {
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
  EXPECT_EQ(screen->get_child_count(), 0);
}

}  // namespace
