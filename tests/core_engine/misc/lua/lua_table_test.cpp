/*
 * Reads and writes Lua values from C++ through lua_table wrappers, which refer to a value by a
 * registry reference, be it a table or not. Path lookups return further wrappers, and the typed
 * getters turn those into C++ values with a neutral default, so a failed lookup shows up as nil, 0
 * or an empty string instead of an error. The repeated lua_gettop checks hold the calls to leaving
 * Lua's stack level, apart from the set() overloads that take their value from its top.
 */
#include "core_engine/misc/lua/lua_table.h"

#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/core_engine/misc/lua/lua_test_state.h"

namespace {

class LuaTableTest : public LuaStateTest {
 protected:
  void SetUp() override {
    LuaStateTest::SetUp();
    ASSERT_EQ(run(R"lua(
      a = {b = {c = 42, s = "text"}, n = 5, list = {10, 20, 30}}
      five = 5
      d = "global d"
      digits = "123"
      flag = true
    )lua"),
              "");
  }
};

TEST_F(LuaTableTest, DottedPathsResolve) {
  lua_table globals(L);
  struct Case {
    const char* path;
    bool nil;
    std::string text;
    int number;
  };
  const Case cases[] = {
      {"a.b.c", false, "", 42},
      {"a.b.s", false, "text", 0},
      {"a.n", false, "", 5},
      {"a.x", true, "", 0},
      {"a.x.y.z", true, "", 0},
      {"missing", true, "", 0},
      {"missing.deeper", true, "", 0},
      // c is the number 42: "d" is looked up among the globals.
      {"a.b.c.d", false, "global d", 0},
      {"a..b", true, "", 0},
      {"", true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // get_table wraps whatever the path leads to, numbers and strings too, so each case runs both
    // getters: `a.b.c` reads 42 as a number but gives "" as text.
    lua_table value = globals.get_table(c.path);
    EXPECT_EQ(value.is_nil(), c.nil);
    EXPECT_EQ(value.to_string(), c.text);
    EXPECT_EQ(value.to_int(), c.number);
    EXPECT_EQ(globals.get_table(std::string(c.path)).is_nil(), c.nil);
  }
  EXPECT_EQ(lua_gettop(L), 0);

  // A name looked up on a wrapper of the number 5 names a global.
  EXPECT_EQ(globals.get_table("five").get_table("d").to_string(), "global d");
  // Parts beyond 511 characters are cut.
  const std::string long_path = "a." + std::string(600, 'x');
  // No key of x's exists at any length, so nil is expected whether the part is cut or not.
  EXPECT_TRUE(globals.get_table(long_path).is_nil());
}

TEST_F(LuaTableTest, NumberKeys) {
  lua_table list = lua_table(L).get_table("a.list");
  EXPECT_EQ(list.get_table(2).to_int(), 20);
  EXPECT_EQ(list.get_table(3.0).to_double(), 30.0);
  EXPECT_TRUE(list.get_table(9).is_nil());

  lua_table number = list.get_table(1);
  lua_table none = number.get_table(1);
  // Indexing a number leaves the wrapper with no reference at all, while indexing a missing value
  // yields a reference to nil.
  EXPECT_EQ(none.get_ref(), LUA_NOREF);
  lua_table missing = lua_table(L).get_table("nothing");
  EXPECT_EQ(missing.get_table(1).get_ref(), LUA_REFNIL);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaTableTest, GettersReadOnlyTheirOwnType) {
  lua_table g(L);
  // Nothing is coerced: Lua itself would read "123" as a number and 5 as true, but the getters
  // give 0 and false for them.
  EXPECT_EQ(g.get_table("digits").to_int(), 0);
  EXPECT_EQ(g.get_table("digits").to_string(), "123");
  EXPECT_EQ(g.get_table("five").to_string(), "");
  EXPECT_EQ(g.get_table("five").to_float(), 5.0f);
  EXPECT_FALSE(g.get_table("five").to_bool());
  EXPECT_TRUE(g.get_table("flag").to_bool());
  EXPECT_EQ(g.get_table("five").to_userdata(), nullptr);
  void* block = lua_newuserdata(L, 8);
  lua_setglobal(L, "block");
  EXPECT_EQ(g.get_table("block").to_userdata(), block);
  ASSERT_EQ(run("huge = 1e300"), "");
  // 1e300 does not fit an int; the getter gives 0 where a plain cast would be undefined.
  EXPECT_EQ(g.get_table("huge").to_int(), 0);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaTableTest, NamedConstructorsAndFromStack) {
  lua_table a(L, "a");
  EXPECT_FALSE(a.is_nil());
  lua_table named(L, std::string("a"));
  EXPECT_EQ(named.get_table("n").to_int(), 5);

  // Unlike get_table, the named constructors and from_stack accept tables only; a number or string
  // logs and gives a nil wrapper, and the one from from_stack has no state either.
  lua_table not_table(L, "five");
  lua_table not_table_string(L, std::string("d"));
  EXPECT_TRUE(not_table.is_nil());
  EXPECT_TRUE(not_table_string.is_nil());
  lua_pushnumber(L, 3);
  lua_table from_number = lua_table::from_stack(L, -1);
  EXPECT_TRUE(from_number.is_nil());
  EXPECT_EQ(from_number.get_state(), nullptr);
  EXPECT_FALSE(from_number.push());
  EXPECT_TRUE(from_number.get_table("x").is_nil());
  lua_pop(L, 1);

  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].message, "five is not a table");
  EXPECT_EQ(calls[0].line, 30);
  EXPECT_EQ(calls[1].message, "d is not a table");
  EXPECT_EQ(calls[1].line, 42);
  EXPECT_EQ(calls[2].message, "Not a table!");
  EXPECT_EQ(calls[2].line, 93);
  for (const auto& call : calls) {
    EXPECT_EQ(call.module, "lua_table");
    EXPECT_EQ(call.level, Logger::ERROR_MINOR);
    EXPECT_EQ(call.source, "core_engine/misc/lua_table");
  }

  lua_getglobal(L, "a");
  lua_table from_stack = lua_table::from_stack(L, -1);
  // The wrapper has its own reference, so the stack copy can go.
  lua_pop(L, 1);
  EXPECT_EQ(from_stack.get_table("b.c").to_int(), 42);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaTableTest, CopiesOwnTheirSlots) {
  auto source = std::make_unique<lua_table>(L, "a");
  lua_table copy(*source);
  EXPECT_NE(copy.get_ref(), source->get_ref());
  // Noted before the wrapper dies, to show that its destructor releases the slot: luaL_ref hands
  // out the last freed one first.
  const int freed = source->get_ref();
  source.reset();
  // The released slot is handed out again.
  lua_pushboolean(L, 1);
  const int next = luaL_ref(L, LUA_REGISTRYINDEX);
  EXPECT_EQ(next, freed);
  luaL_unref(L, LUA_REGISTRYINDEX, next);
  // With the global gone and the garbage collected, the table lives only through the copy's own
  // reference.
  ASSERT_EQ(run("a = nil; collectgarbage()"), "");
  EXPECT_EQ(copy.get_table("b.c").to_int(), 42);

  lua_table assigned(L);
  assigned = copy;
  EXPECT_EQ(assigned.get_table("n").to_int(), 5);
  lua_table moved(std::move(assigned));
  EXPECT_EQ(moved.get_table("n").to_int(), 5);
  lua_table nothing = lua_table(L).get_table("missing");
  lua_table nothing_copy(nothing);
  EXPECT_TRUE(nothing_copy.is_nil());
}

TEST_F(LuaTableTest, SettersAndRemoval) {
  lua_table t(L, "a");
  t.set("s", "text");
  // The explicit length carries the embedded zero: 4 + 1 + 3 = 8, the last digit of "text72.58"
  // checked below.
  t.set("str", std::string("with\0nul", 8));
  t.set("i", 7);
  t.set("d", 2.5);
  t.set(1.0, "first");
  t.set(2.0, std::string("second"));
  t.set(3.0, 3);
  t.set(4.0, 4.5);
  // The set() overloads without a value argument take it from the top of the stack and pop it,
  // which the lua_gettop check afterwards relies on.
  lua_pushstring(L, "from stack");
  t.set("top");
  lua_pushnumber(L, 9);
  t.set(std::string("top2"));
  lua_pushboolean(L, 1);
  t.set(5.0);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(eval("a.s .. a.i .. a.d .. #a.str"), "text72.58");
  EXPECT_EQ(eval("a[1] .. a[2] .. a[3] .. a[4]"), "firstsecond34.5");
  EXPECT_EQ(eval("a.top .. a.top2 .. tostring(a[5])"), "from stack9true");

  EXPECT_TRUE(t.has("s"));
  EXPECT_TRUE(t.has(std::string("top")));
  EXPECT_TRUE(t.has(1));
  EXPECT_TRUE(t.has(4.0));
  t.remove("s");
  t.remove(std::string("top"));
  t.remove(1.0);
  EXPECT_FALSE(t.has("s"));
  EXPECT_FALSE(t.has("top"));
  EXPECT_FALSE(t.has(1));
  EXPECT_FALSE(t.has(99));

  // Keys that would raise outside a protected call are ignored.
  t.set(static_cast<const char*>(nullptr), 1);
  t.set(std::numeric_limits<double>::quiet_NaN(), 1);
  // Even when the key is ignored, the value on the stack has to be consumed, or the stack would
  // grow with each such call.
  lua_pushnumber(L, 1);
  t.set(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaTableTest, SettingOnANonTableConsumesTheValue) {
  lua_table number = lua_table(L).get_table("five");
  lua_pushstring(L, "lost");
  number.set("k");
  EXPECT_EQ(lua_gettop(L), 0);
  number.set("k", 1);
  EXPECT_FALSE(number.has("k"));
  EXPECT_EQ(eval("five"), "5");

  lua_table missing = lua_table(L).get_table("missing");
  lua_pushstring(L, "lost too");
  missing.set(1.0);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaTableTest, MetamethodsApply) {
  ASSERT_EQ(run("seen = {}; proxy = setmetatable({}, {__index = function(_, k) return k .. '!' end,"
                " __newindex = function(_, k, v) seen[k] = v end})"),
            "");
  lua_table proxy(L, "proxy");
  // Neither access is raw: the read goes through __index, which turns x into x!, and the write
  // lands in `seen`, leaving proxy itself without a `y`.
  EXPECT_EQ(proxy.get_table("x").to_string(), "x!");
  proxy.set("y", 3);
  EXPECT_EQ(eval("seen.y"), "3");
  EXPECT_EQ(eval("rawget(proxy, 'y')"), "nil");
}

TEST_F(LuaTableTest, RecordsBothWays) {
  using D = DynamicDataStruct;
  ASSERT_EQ(run("data = {n = 5, s = 'x', sub = {ok = true}, [3] = 'three'}"), "");
  const D record = lua_table(L, "data").to_dds();
  // Four variables: n, s, sub and the number key 3. Numbers arrive as doubles, as Lua stores them,
  // so n is not an int.
  EXPECT_EQ(record.get_var_count(), 4u);
  EXPECT_EQ(record.get_var_type("n"), D::T_DOUBLE);
  EXPECT_EQ(record.get_double_var("n"), 5.0);
  EXPECT_EQ(record.get_str_var("s"), "x");
  EXPECT_EQ(record.get_str_var(3), "three");
  ASSERT_EQ(record.get_var_type("sub"), D::T_DDS);
  EXPECT_TRUE(record.get_dynamic_data_struct_var("sub").get_bool_var("ok"));
  // A sub-table reached by path converts the same way.
  EXPECT_TRUE(lua_table(L).get_table("data.sub").to_dds().get_bool_var("ok"));

  D incoming;
  incoming.set_int_var("hp", 12);
  incoming.set_str_var("name", "orc");
  // Merges into the table: hp and name are added and `s` stays, hence 12orcx.
  lua_table(L, "data").from_dds(incoming);
  EXPECT_EQ(eval("data.hp .. data.name .. data.s"), "12orcx");
  EXPECT_EQ(incoming.get_var_count(), 2u);
  EXPECT_EQ(lua_gettop(L), 0);

  // No state: an empty record and a warning.
  lua_pushnil(L);
  const lua_table stateless = lua_table::from_stack(L, -1);
  lua_pop(L, 1);
  // Discards the record from_stack logged for the nil, so the count below covers the two
  // conversions alone.
  logger.take();
  EXPECT_TRUE(stateless.to_dds().empty());
  stateless.from_dds(incoming);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "NULL lua state");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  EXPECT_EQ(calls[0].line, 264);
}

}  // namespace
