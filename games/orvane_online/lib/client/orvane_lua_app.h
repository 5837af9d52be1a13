#pragma once

#include <memory>

#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/application_system/lua/lua_app_entity.h"

class Entity;

// The game's Lua application: an ordinary Lua application whose state also
// has the client's Lua functions. Main thread only.
class OrvaneLuaApp : public LuaAppEntity {
 public:
  OrvaneLuaApp();
  ~OrvaneLuaApp() override;

  static std::unique_ptr<Entity> create();

  void init_lua_state() override;
};

// The "Orvane Lua App" descriptor, newly made.
std::unique_ptr<ApplicationInfo> lua_application_info();
