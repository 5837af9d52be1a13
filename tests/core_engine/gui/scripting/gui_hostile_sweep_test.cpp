// Every bound function of the GUI package called from a real Lua state with
// hostile arguments: each raises a Lua error or returns, the process lives
// on and the state stays usable. Widgets Lua can make without arguments are
// then driven live through their own and inherited members.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/support/lua_hostile_sweep.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_event_import.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"
#include "tests/support/working_folder_guard.h"

namespace {

// A widget box emptied by delete.
constexpr const char* kStaleWidget = R"lua(
function sweep_make_stale()
  local w = Panel:new()
  w:delete()
  return w
end
)lua";

// The package's classes as paths from the root ("Event.Key" for nested
// ones), read from the generated open function.
std::vector<std::string> class_paths() {
  std::vector<std::string> paths;
  for (const auto& [module, names] :
       tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui")) {
    if (module == "types") continue;
    for (const std::string& name : names) {
      if (name.rfind("class ", 0) != 0) continue;
      const std::string inner = name.substr(6);
      paths.push_back(module.empty() ? inner : module + "." + inner);
    }
  }
  return paths;
}

const std::vector<std::string>& all_classes() {
  static const std::vector<std::string> paths = class_paths();
  return paths;
}

// A state prepared as the owners prepare theirs (core package, then the GUI
// helpers, which open the GUI package), with a screen to hang things on.
class GuiHostileSweepTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    // Entries that save or read files take the hostile texts as names.
    folder = std::make_unique<WorkingFolderGuard>(temp.path());
    // Focus, modal, tooltip and input entries reach the dispatcher.
    dispatcher = std::make_unique<TestEventImport>();
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(320, 240);
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    register_gui_helpers(L);
    ASSERT_EQ(run(kLuaTestHelpers), "");
    ASSERT_EQ(run(kLuaHostileSweep), "");
    ASSERT_EQ(run(kStaleWidget), "");
    lua_newtable(L);
    int i = 0;
    for (const std::string& path : all_classes()) {
      lua_pushstring(L, path.c_str());
      lua_rawseti(L, -2, ++i);
    }
    lua_setglobal(L, "sweep_paths");
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "sweep_screen");
    lua_pushlightuserdata(L, screen.get());
    lua_pushcclosure(L, &draw_screen, 1);
    lua_setglobal(L, "draw_screen");
  }

  // draw_screen(): one frame of the screen's tree.
  static int draw_screen(lua_State* state) {
    static_cast<Screen*>(lua_touserdata(state, lua_upvalueindex(1)))->draw_tree();
    return 0;
  }
  void TearDown() override {
    if (L != nullptr) lua_close(L);
    L = nullptr;
    screen.reset();
    Screen::reset_previous_size_for_tests();
    dispatcher.reset();
    folder.reset();
    RecordingRendererFixture<>::TearDown();
  }

  std::string run(const std::string& chunk) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "sweep") != 0 ||
        lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  // After the sweep the state still works: a widget made, used and
  // deleted, and nothing left on the stack.
  void expect_state_usable() {
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(run(R"lua(
      local p = Panel:new_local()
      p:set_size(12, 7)
      eq(p:get_width(), 12, "width after the sweep")
      p:delete()
      fails(function() p:get_width() end, "invalid 'self' in function 'get_width'", "deleted")
      collectgarbage("collect")
    )lua"),
              "");
    EXPECT_EQ(lua_gettop(L), 0);
  }

  TempDir temp;
  std::unique_ptr<WorkingFolderGuard> folder;
  std::unique_ptr<TestEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
  lua_State* L = nullptr;
};

TEST_F(GuiHostileSweepTest, ReadsEveryClassOfThePackage) {
  EXPECT_EQ(all_classes().size(), 103u);
}

// Each class in a state of its own, so a fault names its class.
class GuiHostileSweepClassTest : public GuiHostileSweepTest,
                                 public ::testing::WithParamInterface<std::string> {};

TEST_P(GuiHostileSweepClassTest, EveryEntryRaisesOrReturns) {
  ASSERT_EQ(run("sweep_class('" + GetParam() + "')"), "");
  ASSERT_EQ(run("sweep_live('" + GetParam() + "')"), "");
  ASSERT_EQ(run("sweep_static('" + GetParam() + "')"), "");
  expect_state_usable();
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Classes, GuiHostileSweepClassTest, ::testing::ValuesIn(all_classes()),
                         test_name);

// The root functions, then the whole package once more in one state: what
// one class's calls leave behind must not trip another's.
TEST_F(GuiHostileSweepTest, RootFunctionsAndTheWholePackageInOneState) {
  ASSERT_EQ(run(R"lua(
    local names = {"get_key_name", "get_key_code", "register_tooltip_widget",
                   "unregister_tooltip_widget", "get_tooltip_signal"}
    sweep_root(names)
    sweep_root_driven(names)
    assert(event_import ~= nil, "event_import")
    sweep_object(event_import)
  )lua"),
            "");
  int live = 0;
  for (const std::string& path : all_classes()) {
    ASSERT_EQ(run("sweep_class('" + path + "')"), "") << path;
    ASSERT_EQ(run("made = sweep_live('" + path + "')"), "") << path;
    ASSERT_EQ(run("sweep_static('" + path + "')"), "") << path;
    lua_getglobal(L, "made");
    live += lua_toboolean(L, -1);
    lua_pop(L, 1);
  }
  // Most widget classes are made without arguments.
  EXPECT_GT(live, 50);
  ASSERT_EQ(run(R"lua(
    assert(sweep_counts.raised > 0 and sweep_counts.returned > 0)
  )lua"),
            "");
  expect_state_usable();
}

}  // namespace
