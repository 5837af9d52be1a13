/*
 * Gives each GUI package test its own Lua state and closes it afterwards; SetUp already calls run,
 * so the state must exist before the helpers and tables load.
 */
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"

#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"

void GuiPackageTest::SetUp() {
  RecordingRendererFixture<>::SetUp();
  L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(tolua_misc_open(L), 1);
  ASSERT_EQ(tolua_gui_open(L), 1);
  ASSERT_EQ(run(kLuaTestHelpers), "");
  ASSERT_EQ(run(std::string("dofile([[") + ORV_GUI_MANIFEST + "]])"), "");
  ASSERT_EQ(run(std::string("gui_constants = dofile([[") + ORV_GUI_CONSTANTS + "]])"), "");
}

void GuiPackageTest::TearDown() {
  lua_close(L);
  RecordingRendererFixture<>::TearDown();
}

std::string GuiPackageTest::run(const std::string& chunk) {
  // A chunk that fails to load is not called; either failure leaves one error value, copied before
  // the pop so the stack ends level.
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
    lua_pop(L, 1);
    return error;
  }
  return "";
}
