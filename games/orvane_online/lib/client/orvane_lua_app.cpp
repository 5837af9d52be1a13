/*
 * Builds the Lua application entity and its descriptor, adding the client's functions to the Lua
 * state the base class sets up.
 */
#include "games/orvane_online/lib/client/orvane_lua_app.h"

#include "games/orvane_online/lib/client/scripting/client_lua_functions.h"

OrvaneLuaApp::OrvaneLuaApp() = default;

OrvaneLuaApp::~OrvaneLuaApp() = default;

std::unique_ptr<Entity> OrvaneLuaApp::create() {
  return std::make_unique<OrvaneLuaApp>();
}

void OrvaneLuaApp::init_lua_state() {
  LuaAppEntity::init_lua_state();
  // Runs after the base call, which prepares the state; with no current state there is nothing to
  // register into.
  if (lua_State* L = get_current_state()) register_client_lua_functions(L);
}

std::unique_ptr<ApplicationInfo> lua_application_info() {
  auto info = std::make_unique<ApplicationInfo>();
  info->factory = &OrvaneLuaApp::create;
  info->name = "Orvane Lua App";
  info->description = "Orvane Lua Application Entity";
  info->category = "";
  info->icon = nullptr;
  info->width = 100;
  info->height = 100;
  return info;
}
