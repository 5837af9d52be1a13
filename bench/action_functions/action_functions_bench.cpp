// A thousand calls of an action's Lua function through the handler (the
// cached function from get_action_function, then call_action_function),
// against the same calls that each look the global up with lua_getglobal
// first: the same entity, message, lending and protected call.

#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>
#include <tolua++.h>
#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/core/action_handler/action_handler.h"

namespace {

// Times a Lua function called through ActionHandler against the same call written out by hand on
// the Lua stack. Each benchmark builds its own Setup, holding an entity system with one LuaEntity,
// a handler bound to that entity's Lua state and one message reused by every call. The script must
// define walk_step in that state before either loop runs, since both find it by name.
constexpr int kCalls = 1000;

struct Setup {
  Setup() {
    system = std::make_unique<EntitySystem>();
    EntityManager* manager = system->get_entity_manager();
    manager->register_entity_type("lua", [] { return std::make_unique<LuaEntity>(); });
    const int32_t made = manager->initialize_entity("actor", 0, "lua", nullptr);
    system->update();
    actor = static_cast<LuaEntity*>(manager->get_entity("actor", made));
    L = actor->get_main_state();
    luaL_dostring(L, "count = 0 function walk_step(self, msg) count = count + 1 end");
    handler.set_lua_state(L);
    handler.add_action("walk", "move/", 0, 0, -1, 0);
    msg = actor->new_msg();
  }
  ~Setup() {
    // The actor lives in system, so the message must be given back here, before the members are
    // destroyed.
    actor->delete_msg(msg);
    handler.set_lua_state(nullptr);
  }

  ManualClock clock;
  CentralTimer timer;
  std::unique_ptr<EntitySystem> system;
  ActionHandler handler;
  LuaEntity* actor = nullptr;
  lua_State* L = nullptr;
  Message* msg = nullptr;
};

void BM_CachedActionFunction(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      LuaFunctionWrapper* function = setup.handler.get_action_function("walk", "walk_step");
      setup.handler.call_action_function(function, setup.actor, setup.msg);
    }
  }
}
BENCHMARK(BM_CachedActionFunction);

// The anchor: the global looked up for every call.
void BM_GlobalLookedUpEachCall(benchmark::State& state) {
  Setup setup;
  lua_State* L = setup.L;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      const int top = lua_gettop(L);
      lua_getglobal(L, "walk_step");
      setup.actor->push_self_to(L);
      tolua_pushusertype(L, setup.msg, "Message");
      script_lend_message(L, setup.msg);
      // With top at 0 the function, self and message sit at 1 to 3. If a handler is pushed it
      // takes slot 1 and they move to 2 to 4, so top + 1 is then the handler's index, while 0
      // tells lua_pcall there is none.
      const bool handled = push_error_handler(L, top + 1);
      if (lua_pcall(L, 2, 0, handled ? top + 1 : 0) != 0) report_lua_error(L);
      // lua_pcall does not pop the error handler, so the stack is cut back after success and
      // failure alike and cannot grow over the calls.
      lua_settop(L, top);
    }
  }
}
BENCHMARK(BM_GlobalLookedUpEachCall);

}  // namespace

ORV_BENCH_RATIO("BM_CachedActionFunction", "BM_GlobalLookedUpEachCall", RatioReporter::TIME, 1.1);
