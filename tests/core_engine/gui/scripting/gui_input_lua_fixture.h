#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/support/lua_test_helpers.h"

// The dispatcher under the desktop importer, input injected as SDL events;
// `event_import` and the drawing table come from the GUI helpers, handlers
// through the application entities' signal bridge.
class GuiInputLuaTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    register_gui_helpers(L);
    ASSERT_EQ(lua(kLuaTestHelpers), "");
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
    script_push_gui<Screen>(L, screen.get(), "Screen");
    lua_setglobal(L, "screen");
  }
  void TearDown() override {
    bridge.reset();
    lua_close(L);
    PlatformInputTest::TearDown();
  }
  std::string lua(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  lua_State* L = nullptr;
  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};
