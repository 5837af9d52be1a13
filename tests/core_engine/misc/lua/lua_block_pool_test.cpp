#include "core_engine/misc/lua/lua_block_pool.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Blocks of every size the pool keeps and beyond: strings and tables that
// grow through the size classes (reallocations that move between classes
// and out of the pool), coroutines, closures, and garbage collected on the
// way. The sum checks that no block was handed out twice.
const char* const kPoolChurn = R"lua(
  local kept = {}
  local sum = 0
  for round = 1, 40 do
    local t = {}
    for i = 1, round * 8 do
      t[i] = string.rep("x", i % 300) .. i
      t["k" .. i] = {i, i * 2}
    end
    for i = 1, round * 8 do
      sum = sum + #t[i] + t["k" .. i][2]
    end
    local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
    local _, one = coroutine.resume(co, round)
    local _, two = coroutine.resume(co, one)
    sum = sum + two
    kept[round % 7] = t
    if round % 10 == 0 then collectgarbage("collect") end
  end
  return sum
)lua";

double pool_churn_sum() {
  double sum = 0;
  for (int round = 1; round <= 40; ++round) {
    for (int i = 1; i <= round * 8; ++i) sum += i % 300 + std::to_string(i).size() + i * 2;
    sum += (round + 1) * 2;
  }
  return sum;
}

TEST(LuaBlockPool, StatesRunAndCloseWithAndWithoutPooling) {
  for (const bool pooled : {true, false}) {
    SCOPED_TRACE(pooled ? "pooled" : "plain");
    lua_State* L = LuaBlockPool::new_state(pooled);
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    ASSERT_EQ(luaL_loadstring(L, kPoolChurn), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tonumber(L, -1), pool_churn_sum());
    lua_pop(L, 1);
    // What the script dropped goes back; the state's own count follows.
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), before);
    // Closed with live objects in the pool: the leak checker sees the pool
    // and its slabs go.
    ASSERT_EQ(luaL_dostring(L, "held = {} for i = 1, 500 do held[i] = {tostring(i)} end"), 0);
    lua_close(L);
  }
}

TEST(LuaBlockPool, StatesPanicAsTheStandardOnesDo) {
  lua_State* standard = luaL_newstate();
  ASSERT_NE(standard, nullptr);
  const lua_CFunction expected = lua_atpanic(standard, nullptr);
  lua_close(standard);
  lua_State* L = LuaBlockPool::new_state();
  ASSERT_NE(L, nullptr);
  EXPECT_NE(expected, nullptr);
  EXPECT_EQ(lua_atpanic(L, nullptr), expected);
  lua_close(L);
}

}  // namespace
