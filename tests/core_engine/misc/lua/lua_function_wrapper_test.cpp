/*
 * Checks a C++ holder of a Lua function reference, built either from a global's name or from a
 * registry slot and used by pushing the function, pushing its arguments and then calling with
 * their count. The fixture defines the Lua globals that the tests name. Stack heights and the
 * recorded log calls show that results, errors and references are left where they should be.
 */
#include "core_engine/misc/lua/lua_function_wrapper.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/core_engine/misc/lua/lua_test_state.h"

namespace {

class LuaFunctionWrapperTest : public LuaStateTest {
 protected:
  void SetUp() override {
    LuaStateTest::SetUp();
    ASSERT_EQ(run(R"lua(
      function join(a, b) return a .. ":" .. tostring(b), b end
      function fail(text) error(text, 0) end
      not_function = 3
    )lua"),
              "");
  }
};

TEST_F(LuaFunctionWrapperTest, CallsTheReferencedFunction) {
  LuaFunctionWrapper join(L, "join");
  ASSERT_TRUE(join.is_valid());
  // The reference survives the global's change.
  ASSERT_EQ(run("join = nil"), "");
  join.push();
  join.push_string("left");
  join.push_number(7);
  join.call(2, 2);
  ASSERT_EQ(lua_gettop(L), 2);
  EXPECT_STREQ(lua_tostring(L, 1), "left:7");
  EXPECT_EQ(lua_tonumber(L, 2), 7);
  lua_settop(L, 0);
  EXPECT_TRUE(logger.take().empty());
}

TEST_F(LuaFunctionWrapperTest, ErrorsGoThroughTheErrorHandlerAndAreLogged) {
  lua_function_wrapper fail(L, "fail");
  // Stays at index 1 through the failing call, which must remove the function, its argument and
  // whatever it pushed for the error.
  lua_pushstring(L, "below");
  fail.push();
  fail.push_string("bad thing");
  fail.call(1, 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"handled: bad thing"});
  ASSERT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, 1), "below");
  lua_settop(L, 0);

  // Without a handler the error text is logged as raised.
  ASSERT_EQ(run("error_handler = nil"), "");
  // The wrapper was built while a handler existed, so the raw text below shows that the handler is
  // looked up at call time.
  fail.push();
  fail.push_string("raw");
  fail.call(1, 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"raw"});
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaFunctionWrapperTest, NonFunctionsAreLoggedAndHeldAsNothing) {
  for (const char* name : {"not_function", "missing"}) {
    lua_function_wrapper wrapper(L, name);
    EXPECT_FALSE(wrapper.is_valid());
    EXPECT_EQ(lua_gettop(L), 0);
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, std::string(name) + " is not a function!");
    EXPECT_EQ(calls[0].module, "lua_function_wrapper");
    EXPECT_EQ(calls[0].level, Logger::INFO);
    EXPECT_EQ(calls[0].source, "core_engine/misc/lua_function_wrapper");
    EXPECT_EQ(calls[0].line, 18);
  }
}

TEST_F(LuaFunctionWrapperTest, OnlyOwnedReferencesAreReleased) {
  auto owned = std::make_unique<lua_function_wrapper>(L, "join");
  const int slot = owned->get_ref();
  {
    lua_function_wrapper borrowed(L, slot);
    borrowed.push();
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);
  }
  // The borrowed wrapper left the slot alone.
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
  EXPECT_TRUE(lua_isfunction(L, -1));
  lua_pop(L, 1);
  owned.reset();
  lua_pushboolean(L, 1);
  // luaL_ref hands out the slot freed last, so getting the same number back shows that destroying
  // the owner released it.
  const int next = luaL_ref(L, LUA_REGISTRYINDEX);
  EXPECT_EQ(next, slot);
  luaL_unref(L, LUA_REGISTRYINDEX, next);
}

}  // namespace
