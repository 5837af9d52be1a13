#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_signal_handler.h"
#include "core_engine/misc/lua/object_reference_book.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/timer_manager.h"
#include "core_engine/platform/manual_clock.h"
#include "fuzz/script_calls/script_writer.h"

namespace {

// Objects of types that only the fuzzed state knows.
int only_here_object = 0;
int packable_object = 0;

// A fresh temporary folder, in memory (tmpfs) where the system has one:
// every input writes, reads and wipes files there. It is the working folder
// while an input runs: every file the scripts name is relative, so it lands
// there.
std::string make_temp_folder() {
  std::error_code ec;
  const std::string base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/orv_script_calls_XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// The log folder is the working folder, whatever the scripts set log_path to.
bool log_folder_here(std::string& value) {
  value = ".";
  return true;
}

// What lives for the whole run, as in the program: the clock, the default
// timer, the named timers, the logger and the signal bridge.
struct World {
  World() {
    logger.set_output_to_file(false);
    null_output = open("/dev/null", O_WRONLY);
    real_output = dup(STDOUT_FILENO);
    home = open(".", O_RDONLY | O_DIRECTORY);
    if (null_output < 0 || real_output < 0 || home < 0) std::abort();
  }
  ~World() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Gives back the state the previous input changed.
  void reset() {
    logger.set_output_to_file(false);
    logger.set_output_to_screen(false);
    logger.set_ready(true);
    logger.console_threshold = -1;
    std::srand(1);
  }

  // Empties the working folder, so no input reads what an earlier one wrote.
  void wipe_folder() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

  // While an input runs: the temporary folder is the working folder, and
  // standard output, where record diagnostics, dumps and console lines go,
  // is dropped. Outside, the fuzzer's own paths are relative to home.
  void enter(bool on) const {
    std::fflush(stdout);
    dup2(on ? null_output : real_output, STDOUT_FILENO);
    if ((on ? chdir(folder.c_str()) : fchdir(home)) != 0) std::abort();
  }

  std::string folder = make_temp_folder();
  ManualClock clock;
  CentralTimer timer{""};
  TimerManager timers;
  Logger logger;
  LuaSignalHandler signals;
  int null_output = -1;
  int real_output = -1;
  int home = -1;
};

World& world() {
  static World w;
  return w;
}

// advance(ms): one frame of the default timer, ms later.
int advance(lua_State* L) {
  world().clock.advance_milliseconds(luaL_optinteger(L, 1, 0));
  world().timer.update();
  return 0;
}

// block(n): a plain n-byte full userdata, as engine code hands them out.
int block(lua_State* L) {
  const lua_Integer n = luaL_checkinteger(L, 1);
  luaL_argcheck(L, n >= 0 && n <= 4096, 1, "size");
  lua_newuserdata(L, static_cast<size_t>(n));
  return 1;
}

// light(u): the address of a full userdata as a light userdata.
int light(lua_State* L) {
  lua_pushlightuserdata(L, lua_touserdata(L, 1));
  return 1;
}

// read_in_other_state(record): the record read with table_from_dds in a new
// state with the core package and the helpers, but not this state's extra
// types; the table's entries as text.
int read_in_other_state(lua_State* L) {
  tolua_Error error;
  if (lua_isnil(L, 1) || !tolua_isusertype(L, 1, "const DynamicDataStruct", 0, &error)) {
    return luaL_error(L, "read_in_other_state: a record expected");
  }
  auto* record = static_cast<DynamicDataStruct*>(tolua_tousertype(L, 1, nullptr));
  if (!record) return luaL_error(L, "read_in_other_state: a deleted record");
  lua_State* other = luaL_newstate();
  luaL_openlibs(other);
  tolua_misc_open(other);
  register_lua_helpers(other);
  tolua_pushusertype(other, record, "DynamicDataStruct");
  lua_setglobal(other, "r");
  const char* chunk = R"lua(
    local keys = {}
    for k, v in pairs(table_from_dds(r)) do keys[#keys + 1] = tostring(k) .. "=" .. tostring(v) end
    table.sort(keys)
    return table.concat(keys, ",")
  )lua";
  const int status = luaL_dostring(other, chunk);
  lua_pushstring(L, lua_isstring(other, -1) ? lua_tostring(other, -1) : "(no text)");
  lua_close(other);
  if (status != 0) return lua_error(L);
  return 1;
}

lua_State* open_state() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  register_lua_helpers(L);
  world().signals.register_lua_functions(L);
  tolua_usertype(L, "OnlyHere");
  tolua_pushusertype(L, &only_here_object, "OnlyHere");
  lua_setglobal(L, "only_here");
  tolua_usertype(L, "ScratchPackable");
  tolua_pushusertype(L, &packable_object, "ScratchPackable");
  lua_setglobal(L, "packable");
  tolua_pushusertype(L, &world().timers, "TimerManager");
  lua_setglobal(L, "timers");
  tolua_pushusertype(L, &world().logger, "Logger");
  lua_setglobal(L, "logger");
  lua_register(L, "advance", advance);
  lua_register(L, "block", block);
  lua_register(L, "light", light);
  lua_register(L, "read_in_other_state", read_in_other_state);
  return L;
}

[[noreturn]] void fail(const char* what, const std::string& detail, const std::string& chunk) {
  world().enter(false);
  std::fprintf(stderr, "%s: %s\n--- script ---\n%s\n", what, detail.c_str(), chunk.c_str());
  std::abort();
}

}  // namespace

// The Lua library is not instrumented: a freed state that is used again
// would go unseen while its bytes stay intact. Filled, they fail at once.
extern "C" const char* __asan_default_options() {
  return "max_free_fill_size=4096";
}

// A crash leaves the temporary folder as the working folder, where
// libFuzzer would write the crashing input: unless told otherwise it writes
// to the folder it started in.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return 0;
  }
  static std::string prefix = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
  static std::vector<char*> args((*argv), (*argv) + *argc);
  args.insert(args.begin() + 1, prefix.data());
  args.push_back(nullptr);
  *argv = args.data();
  ++*argc;
  return 0;
}

// Input: the statements ScriptWriter reads. Each input runs in a fresh state
// beside a fresh configuration registry. Checked: the chunk compiles; no
// error escapes the protected calls; the stack ends empty; closing the state
// drops every object reference it issued; nothing it made fires on the
// clock afterwards. The sanitizers check the rest. ORV_FUZZ_PRINT_SCRIPT=1
// prints each chunk to standard error.
// Speed: the fresh state is about 2 ms of an input under the sanitizers
// (near-empty inputs run 375 to 500 a second); the rest is the statements'
// own work, mostly Lua's allocations through ASan's allocator, and
// libFuzzer's bookkeeping of the many features an input reaches.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  const std::string chunk = ScriptWriter(data, size).write();
  if (std::getenv("ORV_FUZZ_PRINT_SCRIPT")) std::fprintf(stderr, "%s\n", chunk.c_str());

  w.reset();
  w.enter(true);
  ObjectReferenceBook& book = ObjectReferenceBook::instance();
  const size_t references = book.size();
  {
    GlobalVars vars;
    set_logger_config_hooks(LoggerConfigHooks{&log_folder_here, nullptr});
    lua_State* L = open_state();
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=script_calls") != 0) {
      fail("does not compile", lua_tostring(L, -1), chunk);
    }
    if (lua_pcall(L, 0, 0, 0) != 0) {
      fail("an error escaped", lua_isstring(L, -1) ? lua_tostring(L, -1) : "?", chunk);
    }
    if (lua_gettop(L) != 0) fail("stack not empty", std::to_string(lua_gettop(L)), chunk);
    lua_close(L);
    w.timers.clear();
  }
  w.clock.advance_milliseconds(60000);
  w.timer.update();
  if (book.size() != references) {
    fail("object references outlive their state",
         std::to_string(references) + " -> " + std::to_string(book.size()), chunk);
  }
  w.wipe_folder();
  w.enter(false);
  return 0;
}
