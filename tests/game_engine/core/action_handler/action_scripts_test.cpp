/*
 * Checks how the action handler runs the Lua files of its registered actions. SetUp packs the
 * scripts into a zip in a temporary directory, hands it to the script manager and opens a Lua
 * state. A test then registers actions, gives the handler the state and the path, and calls
 * initialize_action_scripts. What ran is read back from a Lua global, and what failed from the
 * log.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "tests/core_engine/resource_system_extension/bindings/script_test_files.h"
#include "tests/game_engine/core/action_handler/action_handler_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// A Lua state whose "dofile" is the script manager's, with a zip archive
// of action scripts as its only source. Each script that runs appends its
// name to the global "ran".
class ActionScriptsTest : public ActionHandlerTest {
 protected:
  void SetUp() override {
    const std::string zip_path = temp.file("scripts.zip");
    ASSERT_TRUE(script_test::write_zip(
        zip_path, {
                      {"scripts/actions/move/walk.lua", "ran = (ran or '') .. 'walk;'"},
                      {"scripts/actions/chat_talk.lua", "ran = (ran or '') .. 'chat_talk;'"},
                      {"scripts/actions/idle.lua", "ran = (ran or '') .. 'idle;'"},
                      {"scripts/actions/broken.lua", "function ( end"},
                  }));
    // The unique_ptr keeps the archive until the manager has accepted it, so a failed assertion
    // before the release still frees it.
    auto zip = std::make_unique<ZipArchive>(zip_path, 0);
    ASSERT_TRUE(zip->is_open());
    ASSERT_TRUE(manager.add_script_source(zip.get()));
    zip.release();
    L = luaL_newstate();
    // luaL_openlibs installs Lua's own dofile, so it has to come before the script manager
    // registers its replacement.
    luaL_openlibs(L);
    register_lua_helpers(L);
    ScriptManager::register_lua_functions(L);
  }
  void TearDown() override {
    // The handler outlives this call, so it lets go of the state before the state is closed.
    handler.set_lua_state(nullptr);
    lua_close(L);
  }

  // Gives "nil" as long as no script has set the global.
  std::string ran() { return script_test::global_text(L, "ran"); }

  TempDir temp;
  script_test::DofileHookGuard hook;
  ScriptManager manager;
  lua_State* L = nullptr;
};

TEST_F(ActionScriptsTest, EachActionRunsItsFileAndABrokenOneIsReported) {
  const char* const order[] = {"walk", "idle", "chat_talk", "broken"};
  handler.add_action("walk", "move/", 0, 0, -1, 0);
  // The archive does hold idle.lua; the marker in the place of a subdirectory is what keeps it
  // from running.
  handler.add_action("idle", "<no_dofile>", 0, 0, -1, 0);
  handler.add_action("chat_talk", "", 0, 0, -1, 0, 0, ActionInfo::kNativeKind);
  handler.add_action("broken", "", 0, 0, -1, 0);
  // The broken script runs before the others: a map filled in the same
  // order iterates it first.
  StringHashMap<int> same(25);
  for (const char* name : order) same.insert(name);
  // With another name in front, the test would no longer show that scripts after a failing one
  // still run.
  ASSERT_EQ(same.begin()->key, "broken");

  handler.set_lua_state(L);
  handler.set_path("scripts/actions/");
  handler.initialize_action_scripts();
  EXPECT_EQ(ran().find("idle"), std::string::npos);
  EXPECT_NE(ran().find("walk;"), std::string::npos);
  EXPECT_NE(ran().find("chat_talk;"), std::string::npos);
  // Both names were found above, so a length of 5 + 10 = 15 leaves no room for a second run or a
  // further script, whatever the order.
  EXPECT_EQ(ran().size(), std::string("walk;chat_talk;").size());
  const std::vector<std::string> reported = logged(Logger::INFO);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("LuaHelpers: "), std::string::npos);
  EXPECT_NE(reported[0].find("broken.lua"), std::string::npos);
}

TEST_F(ActionScriptsTest, WithoutALuaStateNothingRuns) {
  handler.add_action("walk", "move/", 0, 0, -1, 0);
  handler.set_path("scripts/actions/");
  handler.initialize_action_scripts();
  EXPECT_EQ(ran(), "nil");
  EXPECT_TRUE(logger.take().empty());
}

}  // namespace
