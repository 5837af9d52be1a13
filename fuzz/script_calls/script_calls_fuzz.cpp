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

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/entity_system/scripting/entity_package.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/object_reference_book.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/timer_manager.h"
#include "core_engine/platform/manual_clock.h"
#include "fuzz/script_calls/gui_scene.h"
#include "fuzz/script_calls/script_writer.h"
#include "fuzz/script_calls/state_snapshot.h"
#include "fuzz/support/fuzzer_flags.h"
#include "tests/support/recording_renderizer.h"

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

// The recording back end, made before the first widget.
std::unique_ptr<Renderizer> make_renderer() {
  RecordingRenderizer::install_factory();
  return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
}

// What lives for the whole run, as in the program: the clock, the default
// timer, the named timers, the logger, the signal bridge (that of the
// application entities, which knows the GUI's signals), the renderer and
// the GUI with the program's screen.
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
  LuaSignalHandlerAppEntity signals;
  // Made before the first widget.
  std::unique_ptr<Renderizer> renderer = make_renderer();
  GuiScene gui;
  // An entity outside any manager and state, whose scripts may rename its
  // class: every push_entity boxes it afresh under that name.
  LuaEntity entity;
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

// push_entity(): the entity, pushed under its class name as it is now.
int push_entity(lua_State* L) {
  world().entity.push_self_to(L);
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
  world().gui.open(L);
  tolua_entity_open(L);
  guard_message_origin(L);
  tolua_lua_entity_open(L);
  world().entity.push_self_to(L);
  lua_setglobal(L, "entity");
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
  lua_register(L, "push_entity", push_entity);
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
  static const std::string prefix =
      "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
  add_fuzzer_flags(argc, argv, {prefix.c_str()});
  return 0;
}

namespace {

// How many inputs one state serves before it is closed and opened again,
// so the checks of closing run regularly. ORV_FUZZ_STATE_INPUTS overrides
// it; 1 gives each input a fresh state, as when reproducing a report.
int inputs_per_state() {
  static const int count = [] {
    const char* text = std::getenv("ORV_FUZZ_STATE_INPUTS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 64;
  }();
  return count;
}

// The state the inputs run in, with the prelude compiled and the record
// that puts the state back after each input.
struct Session {
  lua_State* L = nullptr;
  int prelude = LUA_NOREF;
  StateSnapshot snapshot;
  int served = 0;
  // The reference book and the timer's events when the state was opened.
  size_t references = 0;
  size_t events = 0;
};

Session& session() {
  static Session s;
  return s;
}

void open_session(Session& s) {
  s.references = ObjectReferenceBook::instance().size();
  s.events = world().timer.count_linked_events();
  s.L = open_state();
  const char* prelude = ScriptWriter::prelude();
  if (luaL_loadbuffer(s.L, prelude, std::strlen(prelude), "=prelude") != 0) {
    fail("the prelude does not compile", lua_tostring(s.L, -1), prelude);
  }
  s.prelude = luaL_ref(s.L, LUA_REGISTRYINDEX);
  lua_gc(s.L, LUA_GCCOLLECT, 0);
  s.snapshot.take(s.L);
  s.served = 0;
}

// Puts the state back as it was opened; false when it cannot be, and the
// state is closed instead, so the checks of closing apply. Each phase but
// the last is followed by a full collection, when it let go of anything, so
// the finalizers of what it let go run with the tables the later phases put
// back still as the script left them; the last collection frees the memory
// of the userdata finalized in the one before. Registry references still
// held once the script's objects are collected (a slot of a signal that
// outlives them) and objects tolua still owns cannot be put back without
// cutting them from under their holders.
bool tidy_session(Session& s) {
  lua_State* L = s.L;
  std::string why;
  size_t changes = 0;
  if (!s.snapshot.restore(L, StateSnapshot::OBJECTS, changes, why)) return false;
  lua_gc(L, LUA_GCCOLLECT, 0);
  if (s.snapshot.held_references(L) != 0) return false;
  if (!s.snapshot.restore(L, StateSnapshot::REGISTRY, changes, why)) return false;
  if (changes != 0) lua_gc(L, LUA_GCCOLLECT, 0);
  if (s.snapshot.owned_objects(L) != 0) return false;
  if (!s.snapshot.restore(L, StateSnapshot::OWNED, changes, why)) return false;
  lua_gc(L, LUA_GCCOLLECT, 0);
  return true;
}

void close_session(Session& s) {
  lua_close(s.L);
  s.L = nullptr;
  s.prelude = LUA_NOREF;
}

// Any call made in the state once its input is over.
void late_call(lua_State* L, lua_Debug*) {
  luaL_where(L, 1);
  fail("a call into the state after its input", lua_tostring(L, -1), "");
}

// Runs the clock a minute on, so that anything the input left firing shows:
// as a call into the kept state, or as a sanitizer report on a closed one.
void run_clock_on(lua_State* L) {
  if (L) lua_sethook(L, late_call, LUA_MASKCALL, 0);
  world().clock.advance_milliseconds(60000);
  world().timer.update();
  if (L) lua_sethook(L, nullptr, 0, 0);
}

void check_released(const Session& s, const std::string& chunk) {
  const size_t references = ObjectReferenceBook::instance().size();
  if (references != s.references) {
    fail("object references outlive their state",
         std::to_string(s.references) + " -> " + std::to_string(references), chunk);
  }
  const size_t events = world().timer.count_linked_events();
  if (events != s.events) {
    fail("timer events outlive their input",
         std::to_string(s.events) + " -> " + std::to_string(events), chunk);
  }
}

// The state of the last inputs is closed and checked when the run ends.
void close_at_exit() {
  Session& s = session();
  if (!s.L) return;
  world().reset();
  world().enter(true);
  {
    GlobalVars vars;
    set_logger_config_hooks(LoggerConfigHooks{&log_folder_here, nullptr});
    close_session(s);
    world().timers.clear();
  }
  run_clock_on(nullptr);
  check_released(s, "(closing at the end of the run)");
  world().wipe_folder();
  world().enter(false);
}

}  // namespace

// Input: the statements ScriptWriter reads. They run after the prelude in a
// state kept for up to inputs_per_state() inputs, put back after each one
// as it was opened, beside a fresh configuration registry. Checked: the
// chunk compiles; no error escapes the protected calls; the stack ends
// empty; once the state is put back (or closed) no object reference or
// timer event the input made is left, and nothing it made is called or
// fires on the clock afterwards. The sanitizers check the
// rest. ORV_FUZZ_PRINT_SCRIPT=1 prints each chunk to standard error.
// Speed: opening a state and compiling the prelude took about 6 ms of CPU
// an input under the sanitizers, and ran every binding's registration each
// time, which libFuzzer counted as features of every input; putting the
// state back takes about 2 ms.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  Session& s = session();
  // The book first: it must outlive the handler that checks it.
  ObjectReferenceBook::instance();
  static const bool at_exit = std::atexit(close_at_exit) == 0;
  (void)at_exit;
  const std::string chunk = ScriptWriter(data, size).write();
  if (std::getenv("ORV_FUZZ_PRINT_SCRIPT")) std::fprintf(stderr, "%s\n", chunk.c_str());

  w.reset();
  w.enter(true);
  bool kept = false;
  {
    GlobalVars vars;
    set_logger_config_hooks(LoggerConfigHooks{&log_folder_here, nullptr});
    if (!s.L) open_session(s);
    lua_State* L = s.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.prelude);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      fail("the prelude failed", lua_isstring(L, -1) ? lua_tostring(L, -1) : "?", chunk);
    }
    const int helpers = lua_gettop(L);
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=script_calls") != 0) {
      fail("does not compile", lua_tostring(L, -1), chunk);
    }
    lua_insert(L, 1);
    if (lua_pcall(L, helpers, 0, 0) != 0) {
      fail("an error escaped", lua_isstring(L, -1) ? lua_tostring(L, -1) : "?", chunk);
    }
    if (lua_gettop(L) != 0) fail("stack not empty", std::to_string(lua_gettop(L)), chunk);
    w.gui.clear();
    kept = ++s.served < inputs_per_state() && tidy_session(s);
    if (!kept) close_session(s);
    w.timers.clear();
  }
  run_clock_on(kept ? s.L : nullptr);
  check_released(s, chunk);
  w.wipe_folder();
  w.enter(false);
  return 0;
}
