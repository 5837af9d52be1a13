#include "core_engine/misc/lua/script_ownership.h"

#include <cstdint>

#include <gtest/gtest.h>
#include <tolua++.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/core_engine/misc/lua/lua_test_state.h"

namespace {

class ScriptOwnershipTakes : public LuaStateTest {};

// tolua.takeownership keeps its results and its effect, counted once per
// call however often counting is asked for; a state that was never asked
// counts nothing.
TEST_F(ScriptOwnershipTakes, CountedCallsKeepWhatTheyDo) {
  EXPECT_EQ(script_ownership_takes(L), nullptr);
  script_count_ownership_takes(L);
  script_count_ownership_takes(L);
  const uint64_t* takes = script_ownership_takes(L);
  ASSERT_NE(takes, nullptr);
  EXPECT_EQ(*takes, 0u);

  DynamicDataStruct record;
  tolua_pushusertype(L, &record, "DynamicDataStruct");
  lua_setglobal(L, "record");
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"tolua.takeownership(record)", "true"},
      // Owned already.
      {"tolua.takeownership(record)", "false"},
      {"tolua.takeownership(42)", "false"},
      {"select('#', tolua.takeownership(record))", "1"},
  };
  uint64_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(eval(c.call), c.result);
    EXPECT_EQ(*takes, ++expected);
  }
  EXPECT_TRUE(script_is_owned(L, &record));
  // Lua must not free the record, which lives on this stack.
  script_drop_ownership(L, &record);
  EXPECT_EQ(eval("tolua.releaseownership(record)"), "false");
  EXPECT_EQ(*takes, expected);
}

}  // namespace
