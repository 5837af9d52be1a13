/*
 * Resolves Lua script names to bytes and runs them, asking the held archives in the order they
 * were added and falling back to precompiled files on disk. A name passes one acceptance check
 * before an archive or file is touched, and within an archive the compiled form is tried ahead of
 * the plain one. The static lookups and the Lua globals reach the manager through a file-local
 * pointer read at call time. Separately, resource messages fill a map from resource id to script.
 */
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system_extension/types/base/resource_script.h"

namespace {

const char* const kModule = "ScriptManager";
const char* const kSource = "core_engine/resource_system_extension/bindings/script_manager";

// Set by each constructor and cleared only when the object it points to is destroyed; the static
// functions test it for null before they use any source.
ScriptManager* instance = nullptr;

void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// Null both for an absent key and for a value of another type, so callers need a single test
// before reading.
const DynamicDataStruct::Var* typed(const DynamicDataStruct& record, const char* key,
                                    int32_t type) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

// Drops one leading "./" only: "./a.lua" gives "a.lua", while "././a.lua" gives "./a.lua". With
// start 0, rfind can match at index 0 alone, which makes it a prefix test.
std::string without_dot_slash(const std::string& name) {
  return name.rfind("./", 0) == 0 ? name.substr(2) : name;
}

// Relative, non-empty, without ".." segments or NUL bytes, not starting
// with "..", and no drive letter: anything else could leave the source's
// root or the working folder.
bool is_acceptable_name(const std::string& name) {
  if (!DirectoryArchive::is_safe_name(name)) return false;
  // Tests the bare prefix, so a plain file name such as "..a.lua" is refused along with
  // "../a.lua".
  if (name.rfind("..", 0) == 0) return false;
  return !(name.size() >= 2 && name[1] == ':');
}

// "main.lua" becomes "main.luac".
std::string compiled_name(const std::string& name) {
  return name + "c";
}

// The compiled form of the name, else the plain one.
std::unique_ptr<DynamicBuffer> read_either(Archive& source, const std::string& name) {
  // Only a null buffer leads on to the plain name; a compiled file that reads as zero bytes still
  // wins.
  std::unique_ptr<DynamicBuffer> bytes = source.read_file(compiled_name(name));
  if (!bytes) bytes = source.read_file(name);
  return bytes;
}

// The modification time of a regular file, or 0.
int64_t disk_file_time(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<int64_t>(status.st_mtime);
}

// stat follows symbolic links, so a link to a regular file counts, while a directory does not.
bool disk_file_exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

struct FileCloser {
  // unique_ptr calls its deleter for non-null pointers only, so a failed fopen never reaches
  // fclose.
  void operator()(FILE* file) const { std::fclose(file); }
};

// Protected call, the path as argument: runs a precompiled file from disk.
// The bytes checked are the bytes run, read once from one open file.
int disk_loader(lua_State* L) {
  const char* path = lua_tostring(L, 1);
  // Lua takes a chunk name starting with "@" as a file name, so its messages show the path.
  LuaScript script(nullptr, 0, (std::string("@") + path).c_str());
  // Errors are only noted inside the inner scope and raised after it, so the file is closed and
  // the block freed before luaL_error leaves the function.
  int open_error = 0;
  int read_error = 0;
  {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
      open_error = errno;
    } else {
      // On the heap: scripts that run scripts nest this frame deeply.
      constexpr size_t kBlock = 16384;
      auto block = std::make_unique<char[]>(kBlock);
      size_t got = 0;
      while ((got = std::fread(block.get(), 1, kBlock, file.get())) > 0) {
        script.append(block.get(), got);
      }
      // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
      // Bytes read before an error stay in the script, but are rejected before load.
      if (std::ferror(file.get())) read_error = errno;
    }
  }
  // The texts of Lua's own file loader.
  if (open_error != 0) return luaL_error(L, "cannot open %s: %s", path, std::strerror(open_error));
  // A precompiled chunk begins with Lua's signature byte, so text stops here. The size is tested
  // first because an empty file has no byte 0.
  if (script.get_size() == 0 || script.get_data()[0] != LUA_SIGNATURE[0]) {
    return luaL_error(L, "cannot load file %s.", path);
  }
  if (read_error != 0) return luaL_error(L, "cannot read %s: %s", path, std::strerror(read_error));
  // Only precompiled chunks get here, from the program's own folder.
  script.set_trusted(true);
  // lua_error raises the value on top of the stack, so a failed load becomes the non-zero status
  // of the lua_pcall in run_script.
  if (script.load(L) != 0) return lua_error(L);
  if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) report_lua_error(L);
  return 0;
}

// Takes the length along with the text, so a name with an embedded NUL byte reaches the name check
// whole. Raises a Lua error when argument 1 is neither a string nor a number.
std::string checked_name(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  return std::string(text, length);
}

// The status is dropped, so a refused or missing script does not stop the calling one.
int lua_dofile(lua_State* L) {
  ScriptManager::run_script(L, checked_name(L));
  return 0;
}

// Bound to "loadfile" and "load". It pushes no result, so "local f = load(x)" leaves f nil.
int lua_does_nothing(lua_State*) {
  return 0;
}

int lua_script_exists(lua_State* L) {
  lua_pushboolean(L, ScriptManager::script_exists(checked_name(L)));
  return 1;
}

}  // namespace

ScriptManager::ScriptManager() {
  if (instance) {
    log_at("Script Manager already instantiated\n", kModule, Logger::WARNING, __LINE__);
  }
  // A second manager takes over: the static functions use its sources from here on.
  instance = this;
}

ScriptManager::~ScriptManager() {
  // An older manager going leaves the newest one in place.
  if (instance == this) instance = nullptr;
}

std::unique_ptr<Entity> ScriptManager::create() {
  return std::make_unique<ScriptManager>();
}

ScriptManager* ScriptManager::get_singleton_instance() {
  return instance;
}

void ScriptManager::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_loaded", &ScriptManager::on_resource_loaded);
  add_message_handler("resource_load_failed", &ScriptManager::on_resource_load_failed);
  add_message_handler("resource_list_by_type", &ScriptManager::on_resource_list_by_type);
}

void ScriptManager::creation_notify(Message* init_msg) {
  Entity::creation_notify(init_msg);
  auto* ask = new Message;
  ask->set_str_var("type", "script");
  send_message("get_list_by_type", "list_manager", 0, ask);
}

bool ScriptManager::add_script_source(Archive* source) {
  if (!source || !source->is_open()) return false;
  // Compared by pointer, since two owners of one archive would delete it twice.
  const bool held = std::any_of(sources_.begin(), sources_.end(),
                                [source](const auto& kept) { return kept.get() == source; });
  if (held) return false;
  // Ownership passes here. The position matters too: earlier sources win in the lookups.
  sources_.emplace_back(source);
  return true;
}

// Replaces globals of the same names, so it has to run after the standard libraries are opened in
// L.
void ScriptManager::register_lua_functions(lua_State* L) {
  lua_register(L, "dofile", lua_dofile);
  lua_register(L, "loadfile", lua_does_nothing);
  lua_register(L, "load", lua_does_nothing);
  lua_register(L, "script_exists", lua_script_exists);
  set_lua_dofile_hook(lua_dofile);
}

int ScriptManager::run_script(lua_State* L, const std::string& path) {
  const std::string name = without_dot_slash(path);
  if (!is_acceptable_name(name)) return kRefusedStatus;
  // Both exits below return to this height, which drops results and error messages.
  const int top = lua_gettop(L);
  if (instance) {
    // The first source holding either form decides: its status is returned even when the script
    // fails, without trying later sources or the disk.
    for (const auto& source : instance->sources_) {
      std::unique_ptr<DynamicBuffer> bytes = read_either(*source, name);
      if (!bytes) continue;
      LuaScript script(*bytes, path.c_str());
      // Only the start-up adds sources, once their digest matched.
      script.set_trusted(true);
      const int status = script.execute(L);
      lua_settop(L, top);
      return status;
    }
  }
  // The protected call turns errors raised in the loader into a status.
  lua_pushcfunction(L, disk_loader);
  lua_pushlstring(L, name.data(), name.size());
  const int status = lua_pcall(L, 1, 0, 0);
  if (status != 0) {
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    log_at(text ? std::string(text, length) : std::string("(error without text)"), "",
           Logger::ERROR_MINOR, __LINE__);
  }
  lua_settop(L, top);
  return status;
}

std::unique_ptr<DynamicBuffer> ScriptManager::get_script_data(const std::string& name) {
  const std::string plain = without_dot_slash(name);
  if (!instance || !is_acceptable_name(plain)) return nullptr;
  for (const auto& source : instance->sources_) {
    std::unique_ptr<DynamicBuffer> bytes = read_either(*source, plain);
    if (!bytes) continue;
    // A buffer that borrows its bytes is copied into an owning one, so the terminator is not
    // appended to foreign memory.
    if (!bytes->owns_data) {
      auto owned = std::make_unique<DynamicBuffer>();
      owned->append_bytes(bytes->data, bytes->size);
      bytes = std::move(owned);
    }
    // The terminator counts in the size: a 10-byte script comes back as 11 bytes.
    const char end = 0;
    bytes->append_bytes(&end, 1);
    return bytes;
  }
  return nullptr;
}

int64_t ScriptManager::get_script_time(const std::string& name) {
  if (!instance || !is_acceptable_name(name)) return 0;
  if (instance->sources_.empty()) return disk_file_time(name);
  const std::string compiled = compiled_name(name);
  for (const auto& source : instance->sources_) {
    // Asks in the order of read_either, so the time is that of the form it would pick.
    if (source->exists(compiled)) return source->get_file_time(compiled);
    if (source->exists(name)) return source->get_file_time(name);
  }
  return 0;
}

bool ScriptManager::is_safe_script_name(const std::string& name) {
  return is_acceptable_name(without_dot_slash(name));
}

bool ScriptManager::script_exists(const std::string& name) {
  const std::string plain = without_dot_slash(name);
  if (!instance || !is_acceptable_name(plain)) return false;
  // Once a source is held the disk is no longer asked, although run_script still falls back to it;
  // false here does not mean that running must fail.
  if (instance->sources_.empty()) return disk_file_exists(plain);
  const std::string compiled = compiled_name(plain);
  return std::any_of(instance->sources_.begin(), instance->sources_.end(), [&](const auto& source) {
    return source->exists(compiled) || source->exists(plain);
  });
}

// The pointer leads into the map, and a later delivery under the same id overwrites what it shows.
// A failed load leaves an empty script, so non-null does not prove success.
const LuaScript* ScriptManager::get_script(int32_t resource_id) const {
  const auto found = scripts_by_id_.find(resource_id);
  return found == scripts_by_id_.end() ? nullptr : &found->second;
}

bool ScriptManager::refused_from_network(const Message* msg) {
  if (!msg->is_from_network()) return false;
  log_at(std::string("Refused ") + msg->get_type() + " from the network (" +
             msg->sender.to_string() + ")\n",
         kModule, Logger::WARNING, __LINE__);
  return true;
}

void ScriptManager::on_resource_loaded(Message* msg) {
  if (refused_from_network(msg)) return;
  const auto* id_var = typed(*msg, "resource_id", DynamicDataStruct::T_INT);
  // dynamic_cast passes null through, so a missing entity and one of another class share the
  // branch below.
  auto* resource = dynamic_cast<ResourceEntity*>(ResourceEntity::live_pointer(*msg));
  if (!resource) {
    log_at("Script Manager received a resource without its entity (" +
               std::to_string(id_var ? id_var->to_int() : 0) + ")",
           kModule, Logger::WARNING, __LINE__);
    return;
  }
  const int32_t id = resource->get_resource_id();
  if (resource->get_type() != "SCRIPT") {
    log_at("Script Manager received a non-script resource (" + std::to_string(id) + ")", kModule,
           Logger::WARNING, __LINE__);
    return;
  }
  const auto* holder = dynamic_cast<const ResourceScript*>(resource);
  const LuaScript* script = holder ? holder->get_script() : nullptr;
  if (script) {
    // Copied before the unparent message is sent; a repeated id replaces its entry.
    scripts_by_id_.insert_or_assign(id, *script);
  } else {
    log_at(
        "Script Manager received a script resource without a script (" + std::to_string(id) + ")",
        kModule, Logger::WARNING, __LINE__);
  }
  send_message("resource_unparent", "resource", id);
}

void ScriptManager::on_resource_load_failed(Message* msg) {
  if (refused_from_network(msg)) return;
  const auto* id_var = typed(*msg, "resource_id", DynamicDataStruct::T_INT);
  if (!id_var) {
    log_at("Script Manager received a failure without a resource id", kModule, Logger::WARNING,
           __LINE__);
    return;
  }
  // The empty script marks the id as answered, and replaces an earlier script of that id.
  scripts_by_id_.insert_or_assign(id_var->to_int(), LuaScript());
  // As a loaded one, given back at once.
  if (ResourceEntity::failure_keeps_parent(*msg)) {
    send_message("resource_unparent", "resource", id_var->to_int());
  }
}

// Scripts are stored as they arrive in on_resource_loaded, so the list itself is not used.
void ScriptManager::on_resource_list_by_type(Message*) {}
