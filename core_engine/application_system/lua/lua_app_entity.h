#pragma once

#include <memory>
#include <span>
#include <string>

#include "core_engine/application_system/lua/application_entity.h"
#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/lua/lua_opener.h"

// An application whose whole behaviour comes from the script its init
// message names ("script_filename"); the script's "creation_notify" gets
// the entity and a message carrying the init message's "init_msg" record.
// Without a usable script or without that function it destroys itself
// right after creation; without "script_filename" it runs nothing.
class LuaAppEntity : public ApplicationEntity {
 public:
  LuaAppEntity();
  ~LuaAppEntity() override;

  // The application state's packages: math, application entities, the
  // text table, fonts, textures, colours, the XML GUI and audio.
  void init_lua_state() override;
  // What init_lua_state opens after the application entity's own
  // functions, in order.
  static std::span<const LuaOpener> lua_openers();
  // Removes the XML GUI and text globals, then lets go of the state.
  void release_lua_state() override;
  void creation_notify(Message* init_msg) override;

 private:
  // Runs the script in the current state; false with its error text.
  bool run_app_script(const std::string& path, std::string& error);
};

// The "Lua App" descriptor, newly made.
std::unique_ptr<ApplicationInfo> lua_app_application_info();
