/*
 * Checks how an object finds and holds its script table, the entry under its doid in the Lua
 * global `dynamic_object`. The first request looks the entry up, or makes it, and keeps a registry
 * reference; later requests answer from that reference, so changes to the global no longer matter.
 * A new main state calls for a new lookup. The doid must be set before the first request, since it
 * is the key. The last test covers which Lua state the object reports while coroutines run.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/logging/logger.h"
#include "tests/game_engine/objects/actionable/actionable_object_fixture.h"

namespace {

class ActionableScriptTableTest : public ActionableObjectTest {
 protected:
  // Publishes the object's script table as the global `mine`.
  void publish_script_table() {
    // The key goes on the stack before the table, as lua_rawset expects. The raw write also gets
    // past a __newindex on _G, which one of the cases below installs.
    lua_State* L = object->get_main_state();
    lua_pushstring(L, "mine");
    ASSERT_TRUE(object->push_script_table(L));
    lua_rawset(L, LUA_GLOBALSINDEX);
  }
};

TEST_F(ActionableScriptTableTest, TheEntryIsReadOnceAndKept) {
  object->set_doid(7);
  ASSERT_EQ(run(R"lua(
    original = { tag = "first" }
    dynamic_object = { [7] = original }
    -- Metamethods have no say: the entry is read raw.
    setmetatable(dynamic_object, { __index = function() error("no index") end })
  )lua"),
            "");
  // Makes the lookup: from here on the object holds this very table.
  const int reference = object->get_script_table();
  ASSERT_NE(reference, LuaEntity::kNoReference);
  publish_script_table();
  EXPECT_EQ(eval("rawequal(mine, original)"), "true");

  // Replacing the global, or the entry, changes nothing for the object.
  ASSERT_EQ(run(R"lua(
    dynamic_object = { [7] = { tag = "second" } }
    original.tag = "changed"
  )lua"),
            "");
  EXPECT_EQ(object->get_script_table(), reference);
  publish_script_table();
  // "changed" rather than "second" or "first": the object holds the original table itself, neither
  // the new entry nor a copy.
  EXPECT_EQ(eval("mine.tag"), "changed");
  EXPECT_TRUE(logged(Logger::WARNING).empty());
}

TEST_F(ActionableScriptTableTest, AMissingEntryOrGlobalIsCreatedAndKept) {
  struct Case {
    const char* setup;
    const char* check;
  };
  // Three starting points: a global without this entry, no global at all, and no global while _G
  // raises an error on new names.
  const Case cases[] = {
      {"dynamic_object = { [1] = {} }",
       "rawequal(dynamic_object[8], mine) and #dynamic_object == 1"},
      {"dynamic_object = nil", "rawequal(dynamic_object[8], mine) and next(mine) == nil"},
      // A global that hides _G's misses: creating the global is raw too.
      {"dynamic_object = nil setmetatable(_G, { __newindex = function() error('strict') end })",
       "rawequal(dynamic_object[8], mine)"},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    // A new object brings its own Lua state, so no case sees the globals of another.
    RecordingObject* fresh = add(("fresh" + std::to_string(made++)).c_str());
    ASSERT_NE(fresh, nullptr);
    // run, eval and publish_script_table all work on `object`, so the new one stands in for it
    // until the swap at the end of the round.
    std::swap(object, fresh);
    object->set_doid(8);
    ASSERT_EQ(run(c.setup), "");
    const int reference = object->get_script_table();
    ASSERT_NE(reference, LuaEntity::kNoReference);
    publish_script_table();
    EXPECT_EQ(eval(c.check), "true");
    // Kept: the global's entry going away does not lose it.
    ASSERT_EQ(run("rawset(_G, 'dynamic_object', nil) mine.kept = true mine = nil"), "");
    EXPECT_EQ(object->get_script_table(), reference);
    publish_script_table();
    // With both globals gone, the object's reference is what keeps the table from being collected.
    EXPECT_EQ(eval("mine.kept"), "true");
    std::swap(object, fresh);
  }
}

TEST_F(ActionableScriptTableTest, AGlobalThatIsNoTableIsLeftAloneWithAWarning) {
  object->set_doid(3);
  ASSERT_EQ(run("dynamic_object = 42"), "");
  // The object still gets a table, reachable through its reference but not through the global,
  // which stays 42.
  ASSERT_NE(object->get_script_table(), LuaEntity::kNoReference);
  publish_script_table();
  EXPECT_EQ(eval("type(mine) == 'table' and dynamic_object == 42"), "true");
  const std::vector<std::string> warnings = logged(Logger::WARNING);
  // One warning although the table was asked for twice: the second request found the reference
  // already kept.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Actionable Object: "), std::string::npos);
  EXPECT_NE(warnings[0].find("'dynamic_object' is not a table"), std::string::npos);

  // An entry that is not a table is the script's value, kept as it is.
  RecordingObject* other = add("other");
  ASSERT_NE(other, nullptr);
  other->set_doid(4);
  ASSERT_EQ(run(other, "dynamic_object = { [4] = 'text' }"), "");
  lua_State* L = other->get_main_state();
  // Success means that a value was pushed, not that it is a table; a caller that indexes it has to
  // check the type.
  ASSERT_TRUE(other->push_script_table(L));
  EXPECT_STREQ(lua_tostring(L, -1), "text");
  lua_pop(L, 1);
}

TEST_F(ActionableScriptTableTest, TheReferenceFollowsTheMainState) {
  object->set_doid(5);
  ASSERT_EQ(run("dynamic_object = { [5] = { from = 'own' } }"), "");
  ASSERT_NE(object->get_script_table(), LuaEntity::kNoReference);

  // Moved to a shared state: looked up again there.
  RecordingObject* host = add("host");
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(run(host, "dynamic_object = { [5] = { from = 'shared' } }"), "");
  // A registry reference has meaning only in the state that made it, so the old number cannot be
  // carried over.
  object->set_lua_state(host->get_main_state());
  const int shared = object->get_script_table();
  ASSERT_NE(shared, LuaEntity::kNoReference);
  lua_State* L = host->get_main_state();
  ASSERT_TRUE(object->push_script_table(L));
  lua_getfield(L, -1, "from");
  EXPECT_STREQ(lua_tostring(L, -1), "shared");
  // Takes off both the field and the table beneath it.
  lua_pop(L, 2);
}

TEST_F(ActionableScriptTableTest, TheLuaStateIsTheInnermostRunningCoroutine) {
  lua_State* L = object->get_main_state();
  EXPECT_EQ(object->get_lua_state(), L);
  // Both threads stay on the main stack until the final pop, which keeps them from being collected
  // while the object refers to them.
  lua_State* outer = lua_newthread(L);
  lua_State* inner = lua_newthread(L);
  object->push_running_thread(outer);
  EXPECT_EQ(object->get_lua_state(), outer);
  object->push_running_thread(inner);
  EXPECT_EQ(object->get_lua_state(), inner);

  // The script table answers in the coroutine's state too.
  object->set_doid(9);
  // Coroutines share the registry and globals of their main state, so the same reference works,
  // but the value lands on the stack of `inner`.
  ASSERT_TRUE(object->push_script_table(object->get_lua_state()));
  EXPECT_TRUE(lua_istable(inner, -1));
  lua_pop(inner, 1);

  // Threads come off in reverse order, and with none left the main state answers again.
  object->pop_running_thread();
  EXPECT_EQ(object->get_lua_state(), outer);
  object->pop_running_thread();
  EXPECT_EQ(object->get_lua_state(), L);
  lua_pop(L, 2);
}

}  // namespace
