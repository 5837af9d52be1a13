// Equipment blocks in a real Lua state: a table stands for an object's
// script table; scripts read and write its slots like an array, invalid
// slots are logged and share the spare cell, keys and values go through
// the scripts' one number conversion, and the metamethods refuse what is no
// block.
#include "games/orvane_online/lib/common/systems/equipment.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "tests/support/lua_chunk.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_logger.h"

namespace {

// lua_close frees every object of the state and runs the __gc of blocks still alive, so a test
// need not drop its blocks first.
struct StateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

class EquipmentTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use the state and the
  // global t without checking them again.
  void SetUp() override {
    ASSERT_NE(L, nullptr);
    // The chunks need the standard libraries: debug for the registry, io and string for the
    // metamethod checks.
    luaL_openlibs(L.get());
    ASSERT_EQ(run(kLuaTestHelpers), "");
    ASSERT_EQ(run("t = {}"), "");
  }

  std::string run(const std::string& chunk) { return run_lua_chunk(L.get(), chunk); }
  // initialize_equipment_table on the global t, from a stack with two values
  // below it and one above; the stack must come back as it was.
  void initialize_t() {
    lua_State* s = L.get();
    // 11 and 12 are guards around the table. With 12 on top the table is at -2, a relative index
    // that shifts as soon as the callee pushes something, so a callee that used it unadjusted
    // would hit another value.
    lua_pushinteger(s, 11);
    lua_getglobal(s, "t");
    lua_pushinteger(s, 12);
    const int top = lua_gettop(s);
    EXPECT_TRUE(initialize_equipment_table(s, -2));
    EXPECT_EQ(lua_gettop(s), top);
    EXPECT_EQ(lua_tointeger(s, -1), 12);
    EXPECT_TRUE(lua_istable(s, -2));
    EXPECT_EQ(lua_tointeger(s, -3), 11);
    // Empties the stack, so the next chunk or call starts from index 1.
    lua_settop(s, 0);
  }
  // The slots logged as invalid since the last call.
  std::vector<std::string> invalid_slots() {
    std::vector<std::string> out;
    // Each logged call is checked, not only those about slots, so an unexpected log entry fails
    // the test that collects it.
    for (const RecordingLogger::Call& call : logger.take()) {
      EXPECT_EQ(call.module, "dob_equipment");
      EXPECT_EQ(call.level, Logger::ERROR_SEVERE);
      EXPECT_EQ(call.source, "games/orvane_online/lib/common/systems/equipment");
      EXPECT_EQ(call.line, 24);
      out.push_back(call.message);
    }
    return out;
  }

  // Declared before L and so destroyed after it: the logger still exists while lua_close runs.
  RecordingLogger logger;
  std::unique_ptr<lua_State, StateCloser> L{luaL_newstate()};
};

TEST_F(EquipmentTest, SlotsStartEmptyAndKeepWhatScriptsWrite) {
  initialize_t();
  // Keys and values are cut toward zero. That is why -0.5 is the valid slot 0, where rounding down
  // would give -1, an invalid slot.
  EXPECT_EQ(run(R"lua(
    local e = t.equipment
    eq(type(e), "userdata", "block")
    for slot = 0, 15 do eq(e[slot], -1, "slot " .. slot) end
    e[3] = 1207
    eq(e[3], 1207, "slot 3")
    eq(e[3.9], 1207, "3.9 reads slot 3")
    eq(e[-0.5], -1, "-0.5 reads slot 0")
    e[4] = 7.8
    eq(e[4], 7, "values are truncated")
    e[5] = -7.8
    eq(e[5], -7, "toward zero")
    e[0] = 99
    eq(e["x"], 99, "a key that is no number reads slot 0")
    e[1] = "12"
    eq(e[1], 12, "a numeric text converts")
    e[2] = {}
    eq(e[2], 0, "a table counts as 0")
  )lua"),
            "");
  // An empty log proves that 3.9, -0.5 and "x" were taken as valid slots and did not end in the
  // spare cell.
  EXPECT_TRUE(invalid_slots().empty());
}

TEST_F(EquipmentTest, InvalidSlotsAreLoggedAndShareTheSpareCell) {
  initialize_t();
  // 16 is the first number past the valid slots 0 to 15. The spare cell starts at 0 and real slots
  // at -1, so the value read tells which was reached.
  EXPECT_EQ(run("eq(t.equipment[16], 0, 'the spare cell starts at 0')"), "");
  EXPECT_EQ(invalid_slots(), std::vector<std::string>{"Invalid slot: 16"});
  EXPECT_EQ(run("t.equipment[16] = 5"), "");
  EXPECT_EQ(invalid_slots(), std::vector<std::string>{"Invalid slot: 16"});
  // The 5 was written through 16 and is read through -1, which shows one cell behind both invalid
  // slots.
  EXPECT_EQ(run("eq(t.equipment[-1], 5, 'slot -1')"), "");
  EXPECT_EQ(invalid_slots(), std::vector<std::string>{"Invalid slot: -1"});
  EXPECT_EQ(run("eq(t.equipment[15], -1, 'slot 15 untouched')"), "");
  EXPECT_TRUE(invalid_slots().empty());
}

TEST_F(EquipmentTest, KeysPastTheIntRangeTakeTheScriptsConversion) {
  initialize_t();
  // Slots 0 and 3 get different marks, so the value read back tells which slot a key was converted
  // to.
  ASSERT_EQ(run("t.equipment[0] = 10; t.equipment[3] = 33"), "");
  struct Case {
    const char* key;
    int32_t want;
  };
  // NaN and infinities give 0; large values keep their low 32 bits.
  for (const Case& c : std::vector<Case>{{"1e300", 10},
                                         {"0/0", 10},
                                         {"1/0", 10},
                                         {"-1/0", 10},
                                         {"4294967296 + 3", 33},
                                         {"-4294967296 + 3", 33},
                                         {"2^53", 10}}) {
    SCOPED_TRACE(c.key);
    // For example, 4294967296 + 3 is 2^32 + 3, whose low 32 bits are 3, so slot 3 answers 33; 2^53
    // has only zeros in its low 32 bits and reads slot 0.
    EXPECT_EQ(eval_lua_expression(L.get(), std::string("t.equipment[") + c.key + "]"),
              std::to_string(c.want));
  }
  // The same for values.
  EXPECT_EQ(run("t.equipment[6] = 1e300; eq(t.equipment[6], 0, '1e300')"), "");
  EXPECT_EQ(run("t.equipment[6] = 0/0; eq(t.equipment[6], 0, 'NaN')"), "");
  EXPECT_EQ(run("t.equipment[6] = 4294967296 + 9; eq(t.equipment[6], 9, '2^32 + 9')"), "");
  // 2^31 sets only the top one of the 32 bits, which a signed 32-bit number reads as -2147483648.
  EXPECT_EQ(run("t.equipment[6] = 2147483648; eq(t.equipment[6], -2147483648, '2^31')"), "");
  EXPECT_TRUE(invalid_slots().empty());
}

TEST_F(EquipmentTest, ASecondCallGivesAFreshBlockOnTheSharedMetatable) {
  initialize_t();
  // The global `first` keeps the old block from being collected, and its values s * 2 cannot be
  // mistaken for the -1 of a fresh block.
  ASSERT_EQ(run("first = t.equipment; for s = 0, 15 do first[s] = s * 2 end"), "");
  lua_getfield(L.get(), LUA_REGISTRYINDEX, kEquipmentMetatable);
  // The pointer serves only as an identity to compare later. Popping the value is fine, as the
  // registry still holds the metatable.
  const void* metatable = lua_topointer(L.get(), -1);
  lua_pop(L.get(), 1);
  ASSERT_NE(metatable, nullptr);

  initialize_t();
  EXPECT_EQ(run(R"lua(
    assert(t.equipment ~= first, "a new block")
    for s = 0, 15 do eq(t.equipment[s], -1, "slot " .. s) end
    eq(first[5], 10, "the old block keeps its values")
    assert(getmetatable(t.equipment) == getmetatable(first), "one metatable")
  )lua"),
            "");
  lua_getfield(L.get(), LUA_REGISTRYINDEX, kEquipmentMetatable);
  EXPECT_EQ(lua_topointer(L.get(), -1), metatable);
  lua_pop(L.get(), 1);
  // Blocks are the state's: collected with nothing left behind.
  ASSERT_EQ(run("first = nil; t.equipment = nil; collectgarbage(); collectgarbage()"), "");
}

TEST_F(EquipmentTest, TheMetatableHasItsThreeFieldsAndIsRemadeWhenReplaced) {
  initialize_t();
  // __gc is called by hand on a live block, which must stay usable. The last line then puts a
  // number where the metatable was, so the next initialization finds something of the wrong type
  // there.
  EXPECT_EQ(run(R"lua(
    local mt = debug.getregistry()._dob_equipment_mt
    eq(type(mt.__index), "function", "__index")
    eq(type(mt.__newindex), "function", "__newindex")
    eq(type(mt.__gc), "function", "__gc")
    mt.__gc(t.equipment)
    eq(t.equipment[0], -1, "__gc changes nothing")
    debug.getregistry()._dob_equipment_mt = 5
  )lua"),
            "");
  initialize_t();
  EXPECT_EQ(run(R"lua(
    eq(type(debug.getregistry()._dob_equipment_mt), "table", "remade")
    eq(t.equipment[2], -1, "works")
  )lua"),
            "");
}

TEST_F(EquipmentTest, ScriptsCallingTheMetamethodsWithOtherValuesGetAnError) {
  initialize_t();
  // io.stdout and newproxy(true) are userdata with metatables of their own, so checking only for
  // the type userdata would let them through; the metatable itself has to be compared.
  EXPECT_EQ(run(R"lua(
    local mt = getmetatable(t.equipment)
    for _, bad in ipairs({{}, 5, "x", io.stdout, newproxy(true)}) do
      local ok, err = pcall(mt.__index, bad, 0)
      assert(not ok and string.find(err, "_dob_equipment_mt expected"), tostring(err))
      ok, err = pcall(mt.__newindex, bad, 0, 1)
      assert(not ok and string.find(err, "_dob_equipment_mt expected"), tostring(err))
    end
    local ok = pcall(mt.__index)
    assert(not ok, "no argument")
  )lua"),
            "");
}

TEST_F(EquipmentTest, AValueThatIsNoTableIsLeftAlone) {
  lua_State* s = L.get();
  for (const char* chunk : {"return nil", "return 5", "return 'text'"}) {
    SCOPED_TRACE(chunk);
    ASSERT_EQ(luaL_dostring(s, chunk), 0);
    EXPECT_FALSE(initialize_equipment_table(s, -1));
    // Only the chunk's own value may be left, so the refusal must not push anything.
    EXPECT_EQ(lua_gettop(s), 1);
    lua_settop(s, 0);
  }
  // Nothing was made either.
  lua_getfield(s, LUA_REGISTRYINDEX, kEquipmentMetatable);
  // SetUp makes no block, so a nil here means the refused calls did not register the metatable.
  EXPECT_TRUE(lua_isnil(s, -1));
  lua_settop(s, 0);
}

}  // namespace
