/*
 * Checks the debug mode of a Lua entity: call statistics, the trace of chosen functions and the
 * file written when the mode is switched off. The traced script lies in a temporary folder that is
 * also the working folder, so the numbered lua_debug files appear there. Time passes only when the
 * script calls advance(), which moves a manual clock and makes each duration exact. The trace
 * itself is read back from the recorded log.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

// The functions of traced.lua; line numbers matter to the line output.
const char* const kScript =
    "function inner()\n"
    "  advance(100)\n"
    "end\n"
    "function outer()\n"
    "  advance(10)\n"
    "  inner()\n"
    "  advance(20)\n"
    "end\n";

// advance(us): moves the test's clock while a traced function runs.
int lua_advance(lua_State* L) {
  // SetUp() stores the clock's address as the closure's first upvalue. It is light userdata, so
  // Lua neither owns nor frees the clock.
  auto* clock = static_cast<ManualClock*>(lua_touserdata(L, lua_upvalueindex(1)));
  clock->advance_microseconds(static_cast<int64_t>(lua_tonumber(L, 1)));
  return 0;
}

// A file that can't be opened gives "", which then differs from any expected table.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LuaTracingTest : public LuaEntityTest {
 protected:
  // The base class goes first because add() needs its entity system.
  void SetUp() override {
    LuaEntityTest::SetUp();
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // dofile reads it.
    std::ofstream(folder.file("traced.lua")) << kScript;
    entity = add("traced", 1);
    ASSERT_NE(entity, nullptr);
    lua_State* L = entity->get_main_state();
    lua_pushlightuserdata(L, &clock);
    lua_pushcclosure(L, lua_advance, 1);
    lua_setglobal(L, "advance");
    ASSERT_EQ(run(entity, "dofile('traced.lua')"), "");
    // Drops what was logged during the setup, so that trace_lines() starts with the test's own
    // output.
    logger.take();
  }

  // The INFO lines of the tracer, without the module.
  std::vector<std::string> trace_lines() {
    // take() empties the record, so each call returns just the lines logged since the previous
    // one.
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.level == Logger::INFO && call.module == "LuaEntity") out.push_back(call.message);
    }
    return out;
  }

  // The guard is built from the folder's path and must stay declared after it; it is then also
  // destroyed first.
  TempDir folder;
  WorkingFolderGuard guard{folder.path()};
  LuaEntity* entity = nullptr;
};

std::string yellow() {
  return log_color_codes[Logger::YELLOW];
}
std::string white() {
  return log_color_codes[Logger::WHITE];
}
// Builds the text expected for one executed source line: the number in yellow, the brackets in
// white, the source in the default colour.
std::string line(int number, const std::string& text) {
  return white() + "(" + yellow() + std::to_string(number) + white() + ") " +
         log_color_codes[Logger::DEFAULT_COLOR] + text;
}

// The columns are name, calls, average and average times calls. For advance the average goes (0 +
// 10) / 2 = 5, (5 + 100) / 2 = 52, (52 + 20) / 2 = 36, and 3 * 36 = 108. inner takes 100 plus 100
// for its callee, so (0 + 200) / 2 = 100. outer takes 130 plus 10 + 200 + 20, so 360 / 2 = 180.
TEST_F(LuaTracingTest, StatisticsCountEveryNamedFunctionAndTracesOnlyTheChosen) {
  // Durations in clock microseconds: a callee's time moves its caller's
  // start earlier, and each average is (average + duration) / 2.
  const std::string untraced_table =
      "advance\t3\t36\t108\n"
      "inner\t1\t100\t100\n"
      "outer\t1\t180\t180\n";
  struct Case {
    const char* traced;
    std::vector<std::string> lines;
    std::string file;
  } cases[] = {
      {nullptr, {}, untraced_table},
      {"inner",
       {yellow() + "Tracing function: " + white() + "inner",
        yellow() + "CALL: " + white() + "inner", line(2, "  advance(100)"), line(3, "end"),
        yellow() + "RET: " + white() + "inner"},
       untraced_table + "start_trace\t1\t0\t0\n"},
  };
  int file_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traced ? c.traced : "nothing traced");
    // Switching on starts new statistics: the second case expects the same counts as the first,
    // plus the call of start_trace itself.
    entity->set_debug_mode(true);
    EXPECT_TRUE(entity->get_debug_mode());
    if (c.traced) {
      ASSERT_EQ(run(entity, std::string("start_trace('") + c.traced + "')"), "");
    }
    ASSERT_EQ(run(entity, "outer()"), "");
    EXPECT_EQ(trace_lines(), c.lines);
    entity->set_debug_mode(false);
    EXPECT_FALSE(entity->get_debug_mode());
    // Each switching off writes the next file number, so the counter has to advance once per case.
    const auto file = folder.path() / ("lua_debug_" + std::to_string(file_number++) + ".txt");
    EXPECT_EQ(read_file(file), c.file);
  }
}

// A request is ignored, without a log line, when debug mode is off or when it has no name or two
// names. In the last chunk the trace is stopped before outer() runs, so only the two notices
// appear.
TEST_F(LuaTracingTest, TraceCallsNeedDebugModeAndOneName) {
  ASSERT_EQ(run(entity, "start_trace('outer'); outer()"), "");
  entity->set_debug_mode(true);
  ASSERT_EQ(run(entity, "start_trace('outer', 'inner'); start_trace(); stop_trace(); outer()"), "");
  EXPECT_EQ(trace_lines(), std::vector<std::string>{});
  ASSERT_EQ(run(entity, "start_trace('outer'); stop_trace('outer'); outer()"), "");
  EXPECT_EQ(trace_lines(), (std::vector<std::string>{
                               yellow() + "Tracing function: " + white() + "outer",
                               yellow() + "Stopping function trace: " + white() + "outer",
                           }));
  entity->set_debug_mode(false);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "lua_debug_0.txt"));
}

TEST_F(LuaTracingTest, EditedSourceIsReadAgain) {
  entity->set_debug_mode(true);
  ASSERT_EQ(run(entity, "start_trace('inner'); inner()"), "");
  EXPECT_TRUE(contains(trace_lines(), line(2, "  advance(100)")));
  // Same line count, new text and a later time: the next line event rereads.
  std::ofstream(folder.file("traced.lua")) << "function inner()\n  advance(100) -- edited\nend\n";
  // Both writes may fall on the same file time, so the time is moved 5 seconds ahead to make the
  // change visible. The loaded function stays the old one; only the source text shown for it
  // changes.
  std::filesystem::last_write_time(
      folder.file("traced.lua"),
      std::filesystem::last_write_time(folder.file("traced.lua")) + std::chrono::seconds(5));
  ASSERT_EQ(run(entity, "inner()"), "");
  EXPECT_TRUE(contains(trace_lines(), line(2, "  advance(100) -- edited")));
  entity->set_debug_mode(false);
}

// Hooks belong to single Lua threads, and here the switch-off comes from a coroutine, so the main
// state's hook has to be cleared as well.
TEST_F(LuaTracingTest, SwitchingOffFromACoroutineLeavesNoHook) {
  lua_State* L = entity->get_main_state();
  entity->set_debug_mode(true);
  ASSERT_NE(lua_gethook(L), nullptr);
  // A coroutine made while tracing keeps the hook after the record is gone.
  ASSERT_EQ(run(entity, R"lua(
    corun(this, function() ref = cogetref(); coroutine.yield(); outer() end)
    corun(this, function() set_debug_mode(this, false) end)
  )lua"),
            "");
  EXPECT_EQ(lua_gethook(L), nullptr);
  EXPECT_EQ(lua_gethookmask(L), 0);
  EXPECT_FALSE(entity->get_debug_mode());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "lua_debug_0.txt"));
  // The resumed coroutine still has its inherited hook, which must cope with the missing record
  // and start no second file.
  ASSERT_EQ(run(entity, "coresume(this, ref); outer()"), "");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "lua_debug_1.txt"));
}

// One advance(100) gives (0 + 100) / 2 = 50, and inner (0 + 200) / 2 = 100. With the mode off
// there is no table, and the dump prints nothing.
TEST_F(LuaTracingTest, DumpWritesTheTableToStandardOutput) {
  entity->set_debug_mode(true);
  ASSERT_EQ(run(entity, "inner()"), "");
  testing::internal::CaptureStdout();
  entity->dump_debug_data();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "advance\t1\t50\t50\ninner\t1\t100\t100\n");
  entity->set_debug_mode(false);
  testing::internal::CaptureStdout();
  entity->dump_debug_data();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
