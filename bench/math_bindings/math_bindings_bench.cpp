// 10^6 calls of v:dot(w) and of a - b from Lua through the math package,
// against hand-written lua_CFunctions doing the same work in the same state.

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include <lua.hpp>

#include <tolua++.h>

#include "core_engine/math/scripting/math_package.h"
#include "core_engine/math/vector3d.h"

namespace {

constexpr int kCalls = 1000000;

const Vector3D* vector_at(lua_State* L, int index) {
  return static_cast<const Vector3D*>(tolua_tousertype(L, index, nullptr));
}

// The anchors: no argument checks, no overloads, no method lookup.
int plain_dot(lua_State* L) {
  lua_pushnumber(L, vector_at(L, 1)->dot(*vector_at(L, 2)));
  return 1;
}

// A new vector owned by Lua, as the bound operator makes it.
int plain_sub(lua_State* L) {
  auto* result = new Vector3D(*vector_at(L, 1) - *vector_at(L, 2));
  tolua_pushusertype_and_takeownership(L, result, "Vector3D");
  return 1;
}

// Runs the loop that `chunk` returns once per benchmark iteration.
void run_loop(benchmark::State& state, const char* chunk) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_math_open(L);
  lua_register(L, "plain_dot", plain_dot);
  lua_register(L, "plain_sub", plain_sub);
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

// Method call through tolua++'s class lookup.
static void BM_BoundDot(benchmark::State& state) {
  run_loop(state, R"(local v, w = Vector3D(1, 2, 3), Vector3D(4, 5, 6)
    return function() for i = 1, 1000000 do local d = v:dot(w) end end)");
}
BENCHMARK(BM_BoundDot)->Unit(benchmark::kMillisecond);

// The bound entry fetched once: the wrapper's checks (the two-vector form
// first, then the one-vector form) without the lookup.
static void BM_BoundDotEntry(benchmark::State& state) {
  run_loop(state, R"(local v, w = Vector3D(1, 2, 3), Vector3D(4, 5, 6)
    local dot = v.dot
    return function() for i = 1, 1000000 do local d = dot(v, w) end end)");
}
BENCHMARK(BM_BoundDotEntry)->Unit(benchmark::kMillisecond);

// A variable read through tolua++'s class lookup (the class's getter).
static void BM_BoundVariable(benchmark::State& state) {
  run_loop(state, R"(local v = Vector3D(1, 2, 3)
    return function() for i = 1, 1000000 do local x = v.x end end)");
}
BENCHMARK(BM_BoundVariable)->Unit(benchmark::kMillisecond);

static void BM_HandWrittenDot(benchmark::State& state) {
  run_loop(state, R"(local v, w = Vector3D(1, 2, 3), Vector3D(4, 5, 6)
    local dot = plain_dot
    return function() for i = 1, 1000000 do local d = dot(v, w) end end)");
}
BENCHMARK(BM_HandWrittenDot)->Unit(benchmark::kMillisecond);

// The operator: tolua++'s metamethod, then .sub's number and negation forms
// fail before the vector form runs; every result is allocated and collected.
static void BM_BoundSub(benchmark::State& state) {
  run_loop(state, R"(local a, b = Vector3D(1, 2, 3), Vector3D(4, 5, 6)
    return function() for i = 1, 1000000 do local c = a - b end end)");
}
BENCHMARK(BM_BoundSub)->Unit(benchmark::kMillisecond);

static void BM_HandWrittenSub(benchmark::State& state) {
  run_loop(state, R"(local a, b = Vector3D(1, 2, 3), Vector3D(4, 5, 6)
    local sub = plain_sub
    return function() for i = 1, 1000000 do local c = sub(a, b) end end)");
}
BENCHMARK(BM_HandWrittenSub)->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_BoundDot", "BM_HandWrittenDot", RatioReporter::TIME, 6);
ORV_BENCH_RATIO("BM_BoundDotEntry", "BM_HandWrittenDot", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_BoundVariable", "BM_HandWrittenDot", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_BoundSub", "BM_HandWrittenSub", RatioReporter::TIME, 0);
