// table_to_dds and dds_to_table per field, against a raw lua_next walk of
// the same table that only reads each key and value.
#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// Owns one Lua state per benchmark, with the tolua bindings and helpers registered before a table
// is built. The benchmarks address their table as index 1, so setup has to leave the stack empty.
struct State {
  State() {
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_misc_open(L);
    register_lua_helpers(L);
  }
  ~State() { lua_close(L); }
  lua_State* L;
};

// A table of n fields: numbers, strings, booleans and typed ints in turn.
void push_table(lua_State* L, int n) {
  lua_createtable(L, 0, n);
  for (int i = 0; i < n; ++i) {
    lua_pushfstring(L, "field%d", i);
    switch (i % 4) {
      case 0:
        lua_pushnumber(L, i * 0.5);
        break;
      case 1:
        lua_pushfstring(L, "text %d", i);
        break;
      case 2:
        lua_pushboolean(L, i & 1);
        break;
      default:
        // Calls the global "int" on the number to get the typed value. lua_call is unprotected, so
        // "int" must already be registered by the State constructor.
        lua_getglobal(L, "int");
        lua_pushnumber(L, i);
        lua_call(L, 1, 1);
        break;
    }
    // Key and value lie above the table, which puts it at -3; both are popped, leaving the table
    // on top for the next field.
    lua_settable(L, -3);
  }
}

void BM_RawLuaNext(benchmark::State& state) {
  State s;
  const int n = static_cast<int>(state.range(0));
  push_table(s.L, n);
  for (auto _ : state) {
    double sum = 0;
    lua_pushnil(s.L);
    while (lua_next(s.L, 1) != 0) {
      size_t len = 0;
      // Converting a key in place would confuse lua_next, but these keys are already strings, so
      // reading one leaves it unchanged.
      lua_tolstring(s.L, -2, &len);
      sum += static_cast<double>(len) + lua_type(s.L, -1);
      // Drops the value and keeps the key, which lua_next needs to find the next field.
      lua_pop(s.L, 1);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_TableToDds(benchmark::State& state) {
  State s;
  const int n = static_cast<int>(state.range(0));
  push_table(s.L, n);
  for (auto _ : state) {
    // A new record each round, so fields never pile up; its construction and destruction are part
    // of the measured time.
    DynamicDataStruct record;
    lua_pushvalue(s.L, 1);
    tolua_pushusertype(s.L, &record, "DynamicDataStruct");
    table_to_dds(s.L);
    benchmark::DoNotOptimize(record.get_var_count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_DdsToTable(benchmark::State& state) {
  State s;
  const int n = static_cast<int>(state.range(0));
  push_table(s.L, n);
  DynamicDataStruct record;
  tolua_pushusertype(s.L, &record, "DynamicDataStruct");
  // Fills the record once, outside the timed loop, from the table and the record on top of it.
  table_to_dds(s.L);
  for (auto _ : state) {
    tolua_pushusertype(s.L, &record, "DynamicDataStruct");
    lua_createtable(s.L, 0, n);
    lua_pushvalue(s.L, -1);
    // Turns record, table, table into table, record, table: the call gets the upper two, and the
    // spare table below is what the final pop removes.
    lua_insert(s.L, -3);
    dds_to_table(s.L);
    lua_pop(s.L, 1);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_RawLuaNext)->Arg(16)->Arg(256);
BENCHMARK(BM_TableToDds)->Arg(16)->Arg(256);
BENCHMARK(BM_DdsToTable)->Arg(16)->Arg(256);

ORV_BENCH_RATIO("BM_TableToDds", "BM_RawLuaNext", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_DdsToTable", "BM_RawLuaNext", RatioReporter::TIME, 0);
