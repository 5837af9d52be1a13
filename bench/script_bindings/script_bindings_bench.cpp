// 10^6 calls of r:set_int_var(k, i) from Lua through the generated binding,
// against a hand-written lua_CFunction doing the same work in the same state.

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include <lua.hpp>

#include <tolua++.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

constexpr int kCalls = 1000000;

// The anchor: no argument checks, no overloads, no method lookup.
int plain_set_int_var(lua_State* L) {
  auto* record = static_cast<DynamicDataStruct*>(tolua_tousertype(L, 1, nullptr));
  const auto value = static_cast<int32_t>(lua_tointeger(L, 3));
  if (lua_type(L, 2) == LUA_TNUMBER) {
    record->set_int_var(static_cast<int32_t>(lua_tointeger(L, 2)), value);
  } else {
    record->set_int_var(lua_tostring(L, 2), value);
  }
  return 0;
}

// Runs the loop that `chunk` returns once per benchmark iteration.
void run_loop(benchmark::State& state, const char* chunk) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  lua_register(L, "plain_set_int_var", plain_set_int_var);
  if (luaL_dostring(L, chunk) != 0 || !lua_isfunction(L, -1)) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  lua_close(L);
}

}  // namespace

// Method call through tolua++'s class lookup and the overload chain.
static void BM_BoundMethodNumericKey(benchmark::State& state) {
  run_loop(state, R"(local r = DynamicDataStruct()
    return function() for i = 1, 1000000 do r:set_int_var(7, i) end end)");
}
BENCHMARK(BM_BoundMethodNumericKey)->Unit(benchmark::kMillisecond);

static void BM_BoundMethodNameKey(benchmark::State& state) {
  run_loop(state, R"(local r = DynamicDataStruct()
    return function() for i = 1, 1000000 do r:set_int_var("k", i) end end)");
}
BENCHMARK(BM_BoundMethodNameKey)->Unit(benchmark::kMillisecond);

// The bound entry fetched once: the wrapper's checks without the lookup.
static void BM_BoundEntryNumericKey(benchmark::State& state) {
  run_loop(state, R"(local r = DynamicDataStruct()
    local set = r.set_int_var
    return function() for i = 1, 1000000 do set(r, 7, i) end end)");
}
BENCHMARK(BM_BoundEntryNumericKey)->Unit(benchmark::kMillisecond);

static void BM_HandWrittenNumericKey(benchmark::State& state) {
  run_loop(state, R"(local r = DynamicDataStruct()
    local set = plain_set_int_var
    return function() for i = 1, 1000000 do set(r, 7, i) end end)");
}
BENCHMARK(BM_HandWrittenNumericKey)->Unit(benchmark::kMillisecond);

static void BM_HandWrittenNameKey(benchmark::State& state) {
  run_loop(state, R"(local r = DynamicDataStruct()
    local set = plain_set_int_var
    return function() for i = 1, 1000000 do set(r, "k", i) end end)");
}
BENCHMARK(BM_HandWrittenNameKey)->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_BoundMethodNumericKey", "BM_HandWrittenNumericKey", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_BoundEntryNumericKey", "BM_HandWrittenNumericKey", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_BoundMethodNameKey", "BM_HandWrittenNameKey", RatioReporter::TIME, 0);
