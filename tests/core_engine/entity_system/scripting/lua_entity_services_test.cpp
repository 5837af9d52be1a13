/*
 * Checks separate services of a Lua entity: loading scripts from files, locking the globals, the
 * garbage timer, and the calls of creation_notify and reload_scripts in the script. Each test
 * makes its own entities and reads the result from Lua globals, return values or the log.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/timer_event.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// The temporary stream closes with the statement, so the file is complete before a script is
// loaded from it.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A failing script is logged as a warning and doesn't undo a.lua, and notes.txt is skipped for its
// ending. Loading a single file reports success or failure as a bool.
TEST_F(LuaEntityTest, ScriptsOfAFolderRunAndFailuresAreLogged) {
  TempDir dir;
  write_file(dir.file("a.lua"), "loaded_a = true");
  write_file(dir.file("b.lua"), "error('b does not load')");
  write_file(dir.file("notes.txt"), "loaded_txt = true");
  LuaEntity* entity = add("loader", 1);
  logger.take();
  entity->run_scripts_in_directory(dir.path().string().c_str());
  EXPECT_EQ(run(entity, "eq(loaded_a, true); eq(loaded_txt, nil)"), "");
  const auto warnings = logged(Logger::WARNING);
  EXPECT_TRUE(contains(warnings, "LuaEntity: Loading " + dir.file("b.lua") + "... FAILED"));
  EXPECT_FALSE(entity->run_script_file(dir.file("missing.lua").c_str()));
  EXPECT_TRUE(entity->run_script_file(dir.file("a.lua").c_str()));
}

// The refusal is a Lua error, and it ends with unlock_globals(), after which the same assignment
// works.
TEST_F(LuaEntityTest, LockedGlobalsRefuseAssignments) {
  LuaEntity* entity = add("guarded", 1);
  entity->lock_globals();
  EXPECT_EQ(run(entity, R"(fails(function() brand_new = 1 end, "no modifying the lua state!"))"),
            "");
  entity->unlock_globals();
  EXPECT_EQ(run(entity, "brand_new = 1; eq(brand_new, 1)"), "");
}

TEST_F(LuaEntityTest, GarbageTimerIsMadeOnce) {
  LuaEntity* entity = add("collector", 1);
  TimerEvent* timer = entity->get_gc_timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(entity->get_gc_timer(), timer);
  EXPECT_EQ(timer->get_wait_time(), 60000u);
  EXPECT_EQ(timer->get_retrigger_interval(), 60000u);
  entity->collect_garbage();
}

// The second entity shares the first one's state and so finds creation_notify there. The init
// message is lent for the call only: the script keeps it in a global, but using it afterwards
// raises an error.
TEST_F(LuaEntityTest, CreationNotifyLendsTheInitMessage) {
  LuaEntity* first = add("first", 1);
  ASSERT_EQ(run(first, R"lua(
    function creation_notify(self, init)
      created_with = init:get_str_var("colour")
      kept_init = init
    end
  )lua"),
            "");
  auto* init = new Message;
  init->set_pointer_var("lua_state", first->get_main_state());
  init->set_str_var("colour", "green");
  LuaEntity* second = add("second", 1, init);
  EXPECT_EQ(run(second, R"lua(
    eq(created_with, "green")
    fails(function() return kept_init:get_type() end, "invalid 'self' in function 'get_type'")
  )lua"),
            "");
}

TEST_F(LuaEntityTest, ReloadScriptsCallsTheGlobal) {
  LuaEntity* entity = add("reloading", 1);
  ASSERT_EQ(run(entity, "function reload_scripts(self) reloaded_by = self:get_name() end"), "");
  auto* msg = new Message;
  msg->set_type("reload_scripts");
  entity->input_message(msg);
  // The message was passed directly and not through the queue, so the test still owns it; without
  // this, TearDown() would count a leak.
  Message::destroy(msg);
  EXPECT_EQ(run(entity, R"(eq(reloaded_by, "reloading"))"), "");
}

}  // namespace
