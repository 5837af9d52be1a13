#pragma once

#include <cstdint>
#include <memory>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "game_engine/core/game_core.h"
#include "games/orvane_online/lib/common/objects/physics_config.h"

class DynamicDataStruct;
class Entity;

// The game's own game core (entity type "orvane_game_core", Lua class
// "OrvaneGameCore"): the player's privilege level from the start record,
// which also decides whether the console opens; the game's movement
// speeds, published to its scripts; the game's script packages. Kept on
// 16-byte boundaries. Main thread only.
class alignas(16) OrvaneGameCore : public GameCore {
 public:
  static constexpr const char* kEntityType = "orvane_game_core";
  static constexpr const char* kClassName = "OrvaneGameCore";
  // Levels above this one may use the console.
  static constexpr int32_t kConsoleLevel = 5;

  OrvaneGameCore();
  ~OrvaneGameCore() override;

  static std::unique_ptr<Entity> create();

  void on_start_game_data(DynamicDataStruct* record) override;
  void register_lua_bindings(lua_State* L) override;
  void on_lua_ready() override;
  void on_deinitialize() override;

  int32_t get_player_privilege_level() const override { return player_privilege_level; }
  PhysicsConfig& get_physics_config() { return physics_config; }
  // The console's question before F11 opens or closes it.
  bool may_use_console() const { return player_privilege_level > kConsoleLevel; }

 private:
  int32_t player_privilege_level = 0;
  PhysicsConfig physics_config;

  // Ours: the predicate's place in the console's permission signal.
  sigc::connection console_connection;
};
