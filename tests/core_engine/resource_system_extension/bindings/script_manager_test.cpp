/*
 * Checks how a script name becomes a running script. Archives added as sources are asked in the
 * order they were added, and while there is one the disk is not consulted; without sources,
 * precompiled files are run from the working folder. Names that would leave their root are refused
 * before either path. Most lookups are static and go through the current manager instance, so the
 * tests also cover the case where there is none.
 */
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/resource_system_extension/bindings/script_test_files.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

using script_test::bytecode_of;
using script_test::global_text;
using script_test::run_lua;
using script_test::write_file;

namespace fs = std::filesystem;

// A temporary folder as the working folder (no other thread of these tests
// uses relative paths), a Lua state with the manager's globals, and the
// core's file runner put back afterwards.
class ScriptManagerTest : public testing::Test {
 protected:
  // The working folder is switched before anything is looked up, because script names are relative
  // to it.
  void SetUp() override {
    work = temp.path() / "work";
    fs::create_directories(work);
    folder = std::make_unique<WorkingFolderGuard>(work);
    manager = std::make_unique<ScriptManager>();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(run_lua(L, kLuaTestHelpers), "");
    // Comes after luaL_openlibs because the manager replaces standard functions such as dofile and
    // loadfile; opening the libraries later would put Lua's own versions back.
    manager->register_lua_functions(L);
  }
  void TearDown() override {
    // The state holds functions registered by the manager, so it is closed first. The working
    // folder is restored last, before the temporary folder is destroyed along with the fixture's
    // members.
    lua_close(L);
    manager.reset();
    folder.reset();
  }

  // Adds a source the manager then owns.
  void add_source(std::unique_ptr<Archive> source) {
    // The pointer is only lent for the call and released once the manager has accepted it. If the
    // source is refused, the check returns early and the unique_ptr still frees it.
    ASSERT_TRUE(manager->add_script_source(source.get()));
    source.release();
  }

  std::vector<RecordingLogger::Call> log_calls() { return logger.take(); }

  RecordingLogger logger;
  TempDir temp;
  fs::path work;
  std::unique_ptr<WorkingFolderGuard> folder;
  script_test::DofileHookGuard hook;
  std::unique_ptr<ScriptManager> manager;
  lua_State* L = nullptr;
};

TEST_F(ScriptManagerTest, ZipSourceServesTheCompiledFormUnderThePlainName) {
  const std::string ten = "g = '1234'";
  ASSERT_EQ(ten.size(), 10u);
  // The last value of each entry is its file time. The two forms of the script have different
  // times and set g to different texts, so both the run and the time lookup show which form was
  // chosen.
  const std::vector<script_test::ZipEntry> entries = {
      {"a.lua", "g = \"text\"", 1000000000},
      {"a.luac", bytecode_of("g = \"compiled\"; return 1, 2"), 1500000000},
      {"ten.lua", ten, 1500000000},
  };
  const std::string path = temp.file("scripts.zip");
  ASSERT_TRUE(script_test::write_zip(path, entries));
  // Only on disk: the sources hide it.
  write_file((work / "disk_only.lua").string(), "g = 'disk'");

  auto zip = std::make_unique<ZipArchive>(path, 0);
  ASSERT_TRUE(zip->is_open());
  ZipArchive* source = zip.get();
  add_source(std::move(zip));

  // The compiled chunk returns two values, but dofile here passes none on, and neither loadfile
  // nor load gives a result. Asking for a.lua runs a.luac, which sets g to "compiled".
  ASSERT_EQ(run_lua(L, R"lua(
    eq(select('#', dofile("./a.lua")), 0, "dofile results")
    eq(g, "compiled", "g")
    eq(script_exists("./a.lua"), true, "a.lua")
    eq(script_exists("a.luac"), true, "a.luac")
    eq(script_exists("disk_only.lua"), false, "disk only")
    eq(select('#', loadfile("a.lua")), 0, "loadfile results")
    eq(select('#', load("return 1")), 0, "load results")
  )lua"),
            "");

  for (const char* name : {"ten.lua", "./ten.lua"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<DynamicBuffer> data = ScriptManager::get_script_data(name);
    ASSERT_NE(data, nullptr);
    // The size counts a zero byte added after the text: 10 characters plus 1 gives 11.
    ASSERT_EQ(data->size, 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data), 10), ten);
    EXPECT_EQ(data->data[10], 0);
  }
  EXPECT_EQ(ScriptManager::get_script_data("disk_only.lua"), nullptr);

  // The expected time is read back from the archive instead of repeating the number above, since a
  // zip need not return exactly the time that was put in.
  const int64_t compiled_time = source->get_file_time("a.luac");
  ASSERT_NE(compiled_time, 0);
  ASSERT_NE(compiled_time, source->get_file_time("a.lua"));
  EXPECT_EQ(ScriptManager::get_script_time("a.lua"), compiled_time);
  // This lookup keeps the prefix, so nothing matches.
  EXPECT_EQ(ScriptManager::get_script_time("./a.lua"), 0);

  // States made later run files through the manager too.
  lua_State* later = luaL_newstate();
  luaL_openlibs(later);
  // This state is never passed to register_lua_functions, yet its dofile finds a.lua, which exists
  // only in the archive.
  tolua_misc_open(later);
  register_lua_helpers(later);
  EXPECT_EQ(run_lua(later, "dofile('a.lua')"), "");
  EXPECT_EQ(global_text(later, "g"), "compiled");
  lua_close(later);
}

TEST_F(ScriptManagerTest, SourcesAreHeldOnceAndOnlyWhenOpen) {
  const std::string path = temp.file("scripts.zip");
  ASSERT_TRUE(script_test::write_zip(path, {{"a.lua", "g = 1", 0}}));
  auto zip = std::make_unique<ZipArchive>(path, 0);
  Archive* held = zip.get();
  add_source(std::move(zip));
  // A source that is already held is refused. The manager owns its sources, so holding one pointer
  // twice would free it twice.
  EXPECT_FALSE(manager->add_script_source(held));
  EXPECT_FALSE(manager->add_script_source(nullptr));
  // The caller keeps what was not taken.
  auto missing = std::make_unique<ZipArchive>(temp.file("missing.zip"), 0);
  EXPECT_FALSE(missing->is_open());
  EXPECT_FALSE(manager->add_script_source(missing.get()));
  ASSERT_EQ(manager->get_sources().size(), 1u);
  EXPECT_EQ(manager->get_sources()[0].get(), held);

  // Sources are asked in order: the first one holding the name wins.
  auto second = std::make_unique<DirectoryArchive>(work.string(), 0);
  write_file((work / "a.lua").string(), "g = 2");
  write_file((work / "b.lua").string(), "g = 3");
  add_source(std::move(second));
  // Both sources hold a.lua, and the zip was added first, so g becomes 1 and not 2. Only the
  // folder holds b.lua, so the search goes on to it and g becomes 3.
  EXPECT_EQ(ScriptManager::run_script(L, "a.lua"), 0);
  EXPECT_EQ(global_text(L, "g"), "1");
  EXPECT_EQ(ScriptManager::run_script(L, "b.lua"), 0);
  EXPECT_EQ(global_text(L, "g"), "3");
}

TEST_F(ScriptManagerTest, ScriptErrorsFromASourceAreReportedByTheScript) {
  auto source = std::make_unique<DirectoryArchive>(work.string(), 0);
  write_file((work / "bad.lua").string(), "error('from the source')");
  add_source(std::move(source));
  log_calls();
  // run_script has to leave the Lua stack as it found it, even after an error; a leftover message
  // would pile up with each failing script.
  const int top = lua_gettop(L);
  // The script was found and started, and its own error comes back as the status. A precompiled
  // file run from disk differs: boom.lua in a later test fails the same way and still returns 0.
  EXPECT_EQ(ScriptManager::run_script(L, "./bad.lua"), LUA_ERRRUN);
  EXPECT_EQ(lua_gettop(L), top);
  bool reported = false;
  for (const auto& call : log_calls()) {
    // The chunk carries the name as it was received.
    reported |= call.message.find("[string \"./bad.lua\"]:1: from the source") != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

// Each level calls dofile from Lua again, and Lua limits how deeply such calls can nest, so the
// recursion ends in an error and not in a crash.
TEST_F(ScriptManagerTest, ScriptRunningItselfEndsInAReportedError) {
  auto source = std::make_unique<DirectoryArchive>(work.string(), 0);
  write_file((work / "loop.lua").string(), "depth = (depth or 0) + 1; dofile('loop.lua')");
  add_source(std::move(source));
  // Written as bytecode because the disk loader does not run source text.
  write_file((work / "disk_loop.lua").string(),
             bytecode_of("disk_depth = (disk_depth or 0) + 1; dofile('disk_loop.lua')"));
  log_calls();
  const int top = lua_gettop(L);
  // The innermost call fails and is reported; every outer one goes on.
  EXPECT_EQ(ScriptManager::run_script(L, "loop.lua"), 0);
  EXPECT_EQ(lua_gettop(L), top);
  // Only shows that the script really nested; the exact depth depends on Lua's limits, so no
  // number is fixed.
  EXPECT_GT(std::stoi(global_text(L, "depth")), 10);
  EXPECT_FALSE(log_calls().empty());

  // The same on disk, without sources.
  manager = std::make_unique<ScriptManager>();
  log_calls();
  EXPECT_EQ(ScriptManager::run_script(L, "disk_loop.lua"), 0);
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_GT(std::stoi(global_text(L, "disk_depth")), 10);
  EXPECT_FALSE(log_calls().empty());
}

// Tripwires sit wherever a refused name would lead, inside and outside the
// working folder, as compiled chunks the disk loader would run.
class ScriptManagerRefusalTest : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    // The folders must exist for names such as "scripts/../../x" to lead to a real file on disk.
    fs::create_directories(work / "scripts");
    fs::create_directories(work / "a");
    // Each place is paired with the same name plus "c", because a lookup can turn a name into its
    // compiled form, as a.lua becomes a.luac. The chunk stores its own file name in tripwire, so a
    // failure tells which file ran.
    for (const fs::path& place : {temp.path() / "x", temp.path() / "xc", temp.path() / "b",
                                  temp.path() / "bc", work / "C:x", work / "C:xc"}) {
      write_file(place.string(), bytecode_of("tripwire = '" + place.filename().string() + "'"));
    }
  }
};

TEST_F(ScriptManagerRefusalTest, NamesThatLeaveTheirRootRunNothing) {
  // From the working folder, "scripts/../../x" goes down one level and up two, ending at x beside
  // that folder, and "a/../../b" ends at b in the same way. "./" has nothing left once its prefix
  // is gone. The last name is built with an explicit length of 3 to keep its zero byte; read as a
  // C string it would be just "x".
  const std::vector<std::string> names = {"../x",
                                          "/etc/hostname",
                                          "C:x",
                                          "scripts/../../x",
                                          "a/../../b",
                                          "./",
                                          (temp.path() / "x").string(),
                                          std::string("x\0y", 3)};
  enum Mode { NO_MANAGER, NO_SOURCE, FOLDER_SOURCE };
  // The modes build on each other, so their order matters: the first removes the manager, the
  // second makes a new one without sources, and the third adds the folder to that one.
  for (Mode mode : {NO_MANAGER, NO_SOURCE, FOLDER_SOURCE}) {
    if (mode == NO_MANAGER) manager.reset();
    if (mode == NO_SOURCE) manager = std::make_unique<ScriptManager>();
    if (mode == FOLDER_SOURCE) add_source(std::make_unique<DirectoryArchive>(work.string(), 0));
    log_calls();
    for (const std::string& name : names) {
      SCOPED_TRACE(std::to_string(mode) + " " + name);
      const int top = lua_gettop(L);
      EXPECT_EQ(ScriptManager::run_script(L, name), ScriptManager::kRefusedStatus);
      EXPECT_EQ(lua_gettop(L), top);
      EXPECT_FALSE(ScriptManager::script_exists(name));
      EXPECT_EQ(ScriptManager::get_script_data(name), nullptr);
      EXPECT_EQ(ScriptManager::get_script_time(name), 0);
      // The same through Lua: dofile raises nothing and runs nothing.
      lua_getglobal(L, "dofile");
      // Passed with its length, so the name containing a zero byte reaches the manager whole.
      lua_pushlstring(L, name.data(), name.size());
      EXPECT_EQ(lua_pcall(L, 1, 0, 0), 0);
      // Run after each name, so a tripwire that fires is reported under the name that set it off.
      EXPECT_EQ(global_text(L, "tripwire"), "nil");
    }
    // Refusals are silent.
    EXPECT_TRUE(log_calls().empty());
  }
}

TEST_F(ScriptManagerRefusalTest, NamesAreCheckedAsLuaArguments) {
  // pcall calls dofile directly, so Lua knows no name for the function and writes '?' in the
  // message. The last argument of string.find asks for a plain search, since the text contains
  // characters that are special in patterns.
  EXPECT_EQ(run_lua(L, R"lua(
    local ok, err = pcall(dofile)
    eq(ok, false, "dofile()")
    eq(string.find(err, "bad argument #1 to '?' (string expected, got no value)", 1, true) ~= nil,
       true, err)
    ok, err = pcall(script_exists, {})
    eq(ok, false, "script_exists({})")
    eq(string.find(err, "string expected, got table", 1, true) ~= nil, true, err)
  )lua"),
            "");
}

TEST_F(ScriptManagerTest, WithoutAManagerNothingExistsAndTimesAreZero) {
  // The file is really there, so the negative answers below come from the missing manager and not
  // from a missing file.
  write_file((work / "text.lua").string(), "g = 1");
  manager.reset();
  EXPECT_EQ(ScriptManager::get_singleton_instance(), nullptr);
  // The Lua functions stay registered after the manager is gone and have to cope without an
  // instance.
  EXPECT_EQ(run_lua(L, "eq(script_exists('text.lua'), false, 'exists')"), "");
  EXPECT_EQ(ScriptManager::get_script_time("text.lua"), 0);
  EXPECT_EQ(ScriptManager::get_script_data("text.lua"), nullptr);
}

// With no source the disk loader runs: precompiled files only.
TEST_F(ScriptManagerTest, DiskRunsPrecompiledFilesOnly) {
  write_file((work / "pre.lua").string(), bytecode_of("g = 'disk'; return 1"));
  write_file((work / "text.lua").string(), "g = 'text'");
  write_file((work / "empty.lua").string(), "");
  fs::create_directories(work / "folder.lua");
  write_file((work / "boom.lua").string(), bytecode_of("g = 'before'; error('boom')"));

  for (const char* name : {"pre.lua", "./pre.lua"}) {
    // g is cleared before each run, or the second name could pass on the value left by the first.
    ASSERT_EQ(run_lua(L, "g = nil"), "");
    EXPECT_EQ(ScriptManager::run_script(L, name), 0);
    EXPECT_EQ(global_text(L, "g"), "disk");
  }
  ASSERT_EQ(run_lua(L, "g = nil; dofile('pre.lua'); eq(g, 'disk', 'through dofile')"), "");
  EXPECT_TRUE(log_calls().empty());

  // Lua's own text for a file that does not open.
  lua_State* scratch = luaL_newstate();
  // The expected text is taken from Lua itself in a separate state, because it includes the
  // system's own wording of the error.
  ASSERT_EQ(luaL_loadfile(scratch, "missing.lua"), LUA_ERRFILE);
  const std::string open_error = lua_tostring(scratch, -1);
  lua_close(scratch);

  struct Case {
    const char* name;
    std::string logged;
  };
  // Source text, an empty file and a folder all give the same line, while a file that cannot be
  // opened is reported in Lua's words.
  const Case cases[] = {
      {"text.lua", "cannot load file text.lua."},
      {"empty.lua", "cannot load file empty.lua."},
      {"folder.lua", "cannot load file folder.lua."},
      {"missing.lua", open_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run_lua(L, "g = nil"), "");
    const int top = lua_gettop(L);
    // A file that could not be loaded gives an error status, leaves g untouched and logs exactly
    // one line.
    EXPECT_EQ(ScriptManager::run_script(L, c.name), LUA_ERRRUN);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(global_text(L, "g"), "nil");
    const auto calls = log_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, c.logged);
    EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
    EXPECT_EQ(calls[0].module, "");
  }

  // A run-time error is the script's own: reported, and the run counts.
  EXPECT_EQ(ScriptManager::run_script(L, "boom.lua"), 0);
  // The assignment before the error took effect, so the chunk did run up to that point.
  EXPECT_EQ(global_text(L, "g"), "before");
  const auto calls = log_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].message.find("boom"), std::string::npos);
  // The module tells the two kinds of failure apart: a script's own error is logged under
  // "LuaHelpers", a load failure under an empty module name.
  EXPECT_EQ(calls[0].module, "LuaHelpers");
}

TEST_F(ScriptManagerTest, DiskAnswersExistenceAndTimesWithoutSources) {
  write_file((work / "text.lua").string(), "g = 'text'");
  // A folder whose name looks like a script must not count as one: it does not exist as a script
  // and has time 0, like a missing file.
  fs::create_directories(work / "folder.lua");
  struct stat status;
  // The expected time comes from the file system itself, in whole seconds.
  ASSERT_EQ(::stat((work / "text.lua").c_str(), &status), 0);

  ASSERT_EQ(run_lua(L, R"lua(
    eq(script_exists("text.lua"), true, "text.lua")
    eq(script_exists("./text.lua"), true, "./text.lua")
    eq(script_exists("folder.lua"), false, "folder")
    eq(script_exists("missing.lua"), false, "missing")
  )lua"),
            "");
  EXPECT_EQ(ScriptManager::get_script_time("text.lua"), static_cast<int64_t>(status.st_mtime));
  EXPECT_EQ(ScriptManager::get_script_time("folder.lua"), 0);
  EXPECT_EQ(ScriptManager::get_script_time("missing.lua"), 0);
  // The disk is never read for data.
  EXPECT_EQ(ScriptManager::get_script_data("text.lua"), nullptr);
}

}  // namespace
