// The game's own game core outside a running game: its factory's storage,
// what its bindings step leaves in a Lua state, with and without the
// physics table's type, and a start record read without a console.
#include "games/orvane_online/lib/client/orvane_game_core.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/entity_system/entity.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "tests/support/lua_chunk.h"

namespace {

struct StateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};
using State = std::unique_ptr<lua_State, StateCloser>;

// Opens the standard libraries because an expression evaluated later calls Lua's own type().
State new_state() {
  State L(luaL_newstate());
  luaL_openlibs(L.get());
  return L;
}

// Global because the probe is a plain function pointer and can capture nothing. Each pass has to
// clear it before the bindings run, or it would still hold the names of the pass before.
std::vector<std::string> opened;
void record_step(lua_State*, const char* name) {
  opened.emplace_back(name);
}

TEST(OrvaneGameCore, TheFactoryMakesAlignedCoresOfTheGamesClass) {
  std::vector<std::unique_ptr<Entity>> cores;
  for (int i = 0; i < 8; ++i) {
    cores.push_back(OrvaneGameCore::create());
    // All eight cores stay alive in the vector, so each address checked comes from a separate
    // block and not from one block used again.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cores.back().get()) % 16, 0u);
  }
  auto* core = dynamic_cast<OrvaneGameCore*>(cores[0].get());
  ASSERT_NE(core, nullptr);
  EXPECT_STREQ(core->get_class_name(), "OrvaneGameCore");
  EXPECT_EQ(core->get_player_privilege_level(), 0);
  EXPECT_EQ(core->get_physics_config().size(), 3u);
}

TEST(OrvaneGameCore, BindingsGiveTheClientsFunctionsThenThePhysicsTableAndGame) {
  OrvaneGameCore core;
  // One core serves both passes, but each has a fresh Lua state, so nothing registered in one can
  // be found in the other.
  for (const bool declared : {false, true}) {
    SCOPED_TRACE(declared ? "with the type" : "without the type");
    State L = new_state();
    if (declared) {
      tolua_open(L.get());
      tolua_usertype(L.get(), "PhysicsConfig");
    }
    opened.clear();
    LuaOpener::set_probe(&record_step);
    core.register_lua_bindings(L.get());
    // The probe is set on the class, not on a state, so it is taken off before other code opens
    // libraries.
    LuaOpener::set_probe(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"tolua_character_doll_open", "tolua_objects_open",
                                                "register_client_lua_functions"}));
    // The bindings must leave the Lua stack as they found it: empty.
    EXPECT_EQ(lua_gettop(L.get()), 0);
    EXPECT_EQ(eval_lua_expression(L.get(), "type(get_resolution_list)"), "function");
    EXPECT_EQ(eval_lua_expression(L.get(), "GAME"), "true");
    lua_getglobal(L.get(), "physics_config");
    if (declared) {
      tolua_Error error{};
      ASSERT_TRUE(tolua_isusertype(L.get(), -1, "PhysicsConfig", 0, &error));
      // The same address, not an equal value: scripts work on the core's own table.
      EXPECT_EQ(tolua_tousertype(L.get(), -1, nullptr), &core.get_physics_config());
    } else {
      EXPECT_TRUE(lua_isnil(L.get(), -1));
    }
    lua_settop(L.get(), 0);
  }
}

TEST(OrvaneGameCore, AStartRecordSetsTheLevelAndMissingFieldsReadAsZero) {
  struct Case {
    const char* what;
    bool privileges_as_int;
    int32_t privileges;
    int32_t want;
  };
  // The console needs a level above 5, so 7 opens it and -3 does not. The text row stores "9",
  // which would pass if text were converted, but it reads as the integer 0.
  for (const Case& c : std::vector<Case>{
           {"level 7", true, 7, 7}, {"level -3", true, -3, -3}, {"a text", false, 9, 0}}) {
    SCOPED_TRACE(c.what);
    OrvaneGameCore core;
    DynamicDataStruct start;
    if (c.privileges_as_int) {
      start.set_int_var("privileges", c.privileges);
    } else {
      start.set_str_var("privileges", "9");
    }
    // No console here: the level is only kept.
    core.on_start_game_data(&start);
    EXPECT_EQ(core.get_player_privilege_level(), c.want);
    EXPECT_EQ(core.may_use_console(), c.want > 5);
  }
  OrvaneGameCore core;
  // A null record is accepted and leaves the level at 0.
  core.on_start_game_data(nullptr);
  EXPECT_EQ(core.get_player_privilege_level(), 0);
}

}  // namespace
