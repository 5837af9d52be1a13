#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <lua.hpp>

#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

namespace fs = std::filesystem;

namespace {

std::string bytecode(const std::string& source) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string out;
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "dump");
  if (luaL_loadbuffer(L, source.data(), source.size(), "=compiled") == 0 &&
      lua_pcall(L, 1, 1, 0) == 0) {
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    out.assign(bytes, length);
  }
  lua_close(L);
  if (out.empty()) std::abort();
  return out;
}

// Bytecode that marks the state when it runs.
std::string tripwire_bytecode(const std::string& place) {
  return bytecode("TRIPWIRE = '" + place + "'");
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A temporary folder: base/ holds tripwires wherever an escaping name could
// lead (also under the compiled names); base/root/ is both the manager's
// folder source and, during each input, the working folder the disk loader
// reads from, with scripts of its own and a tripwire under a drive name.
struct Setup {
  Setup() {
    char pattern[] = "/tmp/orv_script_names_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    base = pattern;
    root = base / "root";
    fs::create_directories(root / "scripts" / "deeper");
    fs::create_directories(root / "a");
    for (const char* place :
         {"x", "xc", "b", "bc", "tripwire.lua", "tripwire.luac", "etc", "scripts", "scriptsc"}) {
      write(base / place, tripwire_bytecode(place));
    }
    write(root / "C:x", tripwire_bytecode("C:x"));
    write(root / "C:xc", tripwire_bytecode("C:xc"));
    write(root / "a.lua", "A = (A or 0) + 1");
    write(root / "a.luac", bytecode("A = (A or 0) + 10"));
    write(root / "scripts" / "b.lua", "B = (B or 0) + 1");
    write(root / "scripts" / "deeper" / "c.lua", "error('c')");

    manager = std::make_unique<ScriptManager>();
    auto source = std::make_unique<DirectoryArchive>(root.string(), 0);
    if (manager->add_script_source(source.get())) source.release();
    L = luaL_newstate();
    luaL_openlibs(L);
    manager->register_lua_functions(L);
  }
  ~Setup() {
    lua_close(L);
    manager.reset();
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }

  fs::path base;
  fs::path root;
  std::unique_ptr<ScriptManager> manager;
  lua_State* L = nullptr;
};

// The root as working folder for one input.
class InRoot {
 public:
  explicit InRoot(const fs::path& root) : previous_(fs::current_path()) { fs::current_path(root); }
  ~InRoot() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Names that obviously leave the root, decided without the manager's code;
// all lookups but the time drop a leading "./" first.
bool escapes(std::string name, bool drop_prefix = true) {
  if (drop_prefix && name.rfind("./", 0) == 0) name.erase(0, 2);
  if (name.empty() || name[0] == '/') return true;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    if (name.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") ==
        0) {
      return true;
    }
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

void check_untouched(lua_State* L, int top) {
  if (lua_gettop(L) != top) std::abort();
  lua_getglobal(L, "TRIPWIRE");
  const bool fired = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (fired) std::abort();
}

}  // namespace

// Each input runs with the temporary root as working folder: give libFuzzer
// an absolute -artifact_prefix, or a crash file lands in that folder.
//
// Input: a script name as scripts and engine code pass it. Whatever it is,
// no tripwire runs, the stack is left as it was, and a name that leaves its
// root is refused with the file status.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  const std::string name(reinterpret_cast<const char*>(data), size);
  InRoot in_root(setup.root);
  lua_State* L = setup.L;
  const int top = lua_gettop(L);

  const int status = ScriptManager::run_script(L, name);
  if (escapes(name) && status != ScriptManager::kRefusedStatus) std::abort();
  check_untouched(L, top);

  lua_getglobal(L, "script_exists");
  lua_pushlstring(L, name.data(), name.size());
  if (lua_pcall(L, 1, 1, 0) != 0) std::abort();
  const bool exists = lua_toboolean(L, -1);
  lua_pop(L, 1);
  if (escapes(name) && exists) std::abort();
  check_untouched(L, top);

  lua_getglobal(L, "dofile");
  lua_pushlstring(L, name.data(), name.size());
  if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
  check_untouched(L, top);

  std::unique_ptr<DynamicBuffer> bytes = ScriptManager::get_script_data(name);
  if (bytes && (escapes(name) || bytes->size == 0 || bytes->data[bytes->size - 1] != 0)) {
    std::abort();
  }
  if (escapes(name, false) && ScriptManager::get_script_time(name) != 0) std::abort();
  // What the input left to the collector goes now: libFuzzer checks for
  // leaks after any input that allocated more than it freed.
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
