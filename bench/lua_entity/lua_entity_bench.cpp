// One message delivered to a Lua entity's handler (dispatch, handler table
// lookup, the entity and the lent message pushed, the protected call, the
// message's boxes emptied afterwards), against a plain lua_pcall of the same
// Lua function with the same two values in the same state.

#include <memory>

#include <benchmark/benchmark.h>

#include <lua.hpp>
#include "bench/support/ratio_reporter.h"

#include <tolua++.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"

namespace {

const char* const kHandler = R"lua(
  count = 0
  message_handlers.tick = function(self, msg) count = count + 1 end
)lua";

struct Setup {
  Setup() {
    system = std::make_unique<EntitySystem>();
    system->get_entity_manager()->register_entity_type(
        "lua", [] { return std::make_unique<LuaEntity>(); });
    const int32_t made =
        system->get_entity_manager()->initialize_entity("bench", 1, "lua", nullptr);
    system->update();
    entity = static_cast<LuaEntity*>(system->get_entity_manager()->get_entity("bench", made));
    lua_State* L = entity->get_main_state();
    luaL_dostring(L, kHandler);
  }

  ManualClock clock;
  CentralTimer timer;
  std::unique_ptr<EntitySystem> system;
  LuaEntity* entity = nullptr;
};

void BM_DeliveredToLuaHandler(benchmark::State& state) {
  Setup setup;
  Message msg;
  msg.set_type("tick");
  msg.set_sender("bench", 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(setup.entity->input_message(&msg));
  }
}
BENCHMARK(BM_DeliveredToLuaHandler);

// The anchor: the same function, the same two values, no dispatch.
void BM_PlainPcall(benchmark::State& state) {
  Setup setup;
  lua_State* L = setup.entity->get_main_state();
  Message msg;
  msg.set_type("tick");
  lua_getglobal(L, "message_handlers");
  lua_getfield(L, -1, "tick");
  const int function = lua_gettop(L);
  setup.entity->push_self();
  const int self = lua_gettop(L);
  tolua_pushusertype(L, &msg, "Message");
  const int message = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, function);
    lua_pushvalue(L, self);
    lua_pushvalue(L, message);
    benchmark::DoNotOptimize(lua_pcall(L, 2, 0, 0));
  }
  lua_settop(L, 0);
}
BENCHMARK(BM_PlainPcall);

}  // namespace

ORV_BENCH_RATIO("BM_DeliveredToLuaHandler", "BM_PlainPcall", RatioReporter::TIME, 5);
