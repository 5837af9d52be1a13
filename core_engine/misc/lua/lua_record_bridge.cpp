// Conversion between Lua tables and records, and data files read into
// records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <tolua++.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_record_views.h"
#include "core_engine/misc/lua/object_reference_book.h"
#include "core_engine/misc/lua/record_script_api.h"
#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/lua/tolua_number.h"

using Key = DynamicDataStruct::VarKey;

namespace {

const char* const kSource = "core_engine/misc/lua_helpers";
constexpr int32_t kClassKey = -12345;
constexpr uint32_t kReferenceMarker = 0xACBDEF12u;
constexpr int32_t kReferenceSize = 24;
// Data files larger than this are not read.
constexpr std::streamoff kDataFileLimit = 64 * 1024 * 1024;

void log_line(const std::string& text, int level, int line) {
  if (Logger::instance) {
    Logger::instance->log(text.c_str(), "", "LuaHelpers", level, kSource, line);
  }
}

// Registry key of the sentinel that stands for a state in the reference
// book: its collection, when the state closes, drops the state's entries.
char reference_owner_key;

int forget_owner(lua_State* L) {
  ObjectReferenceBook::instance().forget_owner(lua_touserdata(L, 1));
  return 0;
}

const void* reference_owner(lua_State* L) {
  lua_pushlightuserdata(L, &reference_owner_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const void* owner = lua_touserdata(L, -1);
  lua_pop(L, 1);
  if (owner) return owner;
  lua_pushlightuserdata(L, &reference_owner_key);
  owner = lua_newuserdata(L, 1);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, forget_owner);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return owner;
}

// The type and object of an issued reference held in `block`, or false.
// The name pointer at offset 8 belongs to one state and is not trusted; the
// type pushed is the one recorded when the reference was issued.
bool find_reference(const uint8_t* block, std::string& type, void*& object) {
  uint32_t marker = 0, tag = 0;
  std::memcpy(&marker, block, 4);
  std::memcpy(&tag, block + 4, 4);
  std::memcpy(&object, block + 16, 8);
  if (marker != kReferenceMarker) return false;
  return ObjectReferenceBook::instance().find(tag, object, type);
}

DynamicDataStruct* to_record(lua_State* L, int index, bool read_only) {
  if (!script_is_usertype_at(L, index,
                             read_only ? "const DynamicDataStruct" : "DynamicDataStruct")) {
    return nullptr;
  }
  return static_cast<DynamicDataStruct*>(tolua_tousertype(L, index, nullptr));
}

// The tolua type name of the userdata at `index`, copied: script code run
// afterwards may collect the state's string.
std::string type_name_of(lua_State* L, int index) {
  tolua_typename(L, index);
  std::string name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return name;
}

// Tables on the path from the root to the one being converted, so a table
// that contains itself ends the walk instead of recursing for ever.
using TablePath = std::vector<const void*>;

bool on_path(const TablePath& path, const void* table) {
  for (const void* p : path) {
    if (p == table) return true;
  }
  return false;
}

void fill_record(lua_State* L, int table, DynamicDataStruct& record, bool allow, TablePath& path);

// A script object: packed by its class's pack_to_dds, or referenced.
void store_object(lua_State* L, int value, DynamicDataStruct& record, const Key& key, bool allow) {
  const std::string type = type_name_of(L, value);
  lua_getglobal(L, type.c_str());
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "pack_to_dds");
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, value);
      if (lua_pcall(L, 1, 1, 0) != 0) {
        report_lua_error(L);
        lua_pop(L, 1);
        return;
      }
      if (DynamicDataStruct* packed = to_record(L, -1, false)) {
        packed->set_str_var(Key(kClassKey), type.c_str());
        const DynamicDataStruct stored = script_safe_copy(*packed, &record);
        record.set_dynamic_data_struct_var(key, &stored);
      }
      lua_pop(L, 2);
      return;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  if (!allow) return;
  // Only a bound object that still exists is referenced: other userdata
  // (library handles, proxies) and emptied boxes hold no object to name.
  void* object = script_box_object(L, value);
  if (!object) return;
  uint8_t block[kReferenceSize] = {};
  ObjectReferenceBook& book = ObjectReferenceBook::instance();
  const uint32_t tag = book.issue(type, object, reference_owner(L));
  const char* name = book.type_text(type);
  std::memcpy(block, &kReferenceMarker, 4);
  std::memcpy(block + 4, &tag, 4);
  std::memcpy(block + 8, &name, 8);
  std::memcpy(block + 16, &object, 8);
  record.set_data_var(key, block, kReferenceSize);
}

void store_table(lua_State* L, int value, DynamicDataStruct& record, const Key& key, bool allow,
                 TablePath& path) {
  if (lua_getmetatable(L, value)) {
    lua_rawgeti(L, -1, 1);
    if (lua_type(L, -1) == LUA_TNUMBER) {
      const int32_t code = script_number_cast<int32_t>(lua_tonumber(L, -1));
      lua_pop(L, 2);
      lua_rawgeti(L, value, 1);
      const double x = lua_tonumber(L, -1);
      lua_pop(L, 1);
      if (code == DynamicDataStruct::T_INT) {
        record.set_int_var(key, script_number_cast<int32_t>(x));
      } else if (code == DynamicDataStruct::T_FLOAT) {
        record.set_float_var(key, script_number_cast<float>(x));
      } else if (code == DynamicDataStruct::T_SHORT_INT) {
        record.set_short_int_var(
            key, static_cast<int16_t>(static_cast<uint16_t>(script_number_cast<int32_t>(x))));
      }
      return;
    }
    lua_pop(L, 2);
  }
  const void* self = lua_topointer(L, value);
  if (on_path(path, self) || path.size() >= static_cast<size_t>(DynamicDataStruct::kMaxDepth)) {
    return;
  }
  // Filled aside and stored whole: script code run while filling (pack_to_dds)
  // cannot pull the nested record out from under the walk.
  DynamicDataStruct nested;
  path.push_back(self);
  fill_record(L, value, nested, allow, path);
  path.pop_back();
  record.set_dynamic_data_struct_var(key, &nested);
}

void fill_record(lua_State* L, int table, DynamicDataStruct& record, bool allow, TablePath& path) {
  luaL_checkstack(L, 6, "table_to_dds");
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    const int value = lua_gettop(L);
    Key key(0);
    if (script_to_var_key(L, value - 1, key)) {
      switch (lua_type(L, value)) {
        case LUA_TBOOLEAN:
          record.set_bool_var(key, lua_toboolean(L, value) != 0);
          break;
        case LUA_TNUMBER:
          record.set_double_var(key, lua_tonumber(L, value));
          break;
        case LUA_TSTRING:
          record.set_str_var(key, lua_tostring(L, value));
          break;
        case LUA_TTABLE:
          store_table(L, value, record, key, allow, path);
          break;
        case LUA_TUSERDATA:
          store_object(L, value, record, key, allow);
          break;
        default:
          break;
      }
    }
    lua_settop(L, value - 1);
  }
}

void push_record_table(lua_State* L, const DynamicDataStruct& record, int depth);

void fill_table(lua_State* L, const DynamicDataStruct& record, int table, int depth);

template <typename T>
void push_array(lua_State* L, const std::vector<T>& values) {
  lua_createtable(L, static_cast<int>(values.size()), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    lua_pushnumber(L, static_cast<double>(i));
    if constexpr (std::is_same_v<T, std::string>) {
      lua_pushstring(L, values[i].c_str());
    } else if constexpr (std::is_same_v<T, bool>) {
      lua_pushboolean(L, values[i] ? 1 : 0);
    } else {
      lua_pushnumber(L, static_cast<double>(values[i]));
    }
    lua_rawset(L, -3);
  }
}

// Rebuilds a script object from its typed object record; false (nothing
// pushed) when the variable is skipped. Records read from bytes never get
// here: they cannot choose a class to construct.
bool push_object(lua_State* L, const DynamicDataStruct& nested, const char* type) {
  lua_getglobal(L, type);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  const int cls = lua_gettop(L);
  lua_getfield(L, cls, "unpack_from_dds");
  lua_getfield(L, cls, "new_local");
  if (!lua_isfunction(L, -1) || !lua_isfunction(L, -2)) {
    const bool has_new_local = lua_isfunction(L, -1);
    const std::string name = type;
    lua_settop(L, cls - 1);
    luaL_error(L,
               has_new_local ? "no 'unpack_from_dds' method for type '%s'"
                             : "no 'new_local' method for type '%s'",
               name.c_str());
  }
  lua_pushvalue(L, cls);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    report_lua_error(L);
    lua_settop(L, cls - 1);
    return false;
  }
  const int object = lua_gettop(L);
  DynamicDataStruct copy(nested);
  copy.delete_var(Key(kClassKey));
  lua_pushvalue(L, cls + 1);  // unpack_from_dds
  lua_pushvalue(L, object);
  script_push_usertype(L, &copy, "DynamicDataStruct");
  const int box = lua_gettop(L);
  lua_pushvalue(L, box);
  lua_insert(L, cls + 1);  // kept below to empty it afterwards
  if (lua_pcall(L, 2, 0, 0) != 0) report_lua_error(L);
  // The copy dies here; a script that kept it gets an error, not freed memory.
  script_clear_box(L, cls + 1, &copy);
  lua_replace(L, cls);  // the object takes the class's slot
  lua_settop(L, cls);
  return true;
}

void push_value(lua_State* L, const DynamicDataStruct& owner, const DynamicDataStruct::Var& v,
                int depth, bool& pushed) {
  using D = DynamicDataStruct;
  pushed = true;
  switch (v.type()) {
    case D::T_INT:
    case D::T_SHORT_INT:
    case D::T_FLOAT:
    case D::T_DOUBLE:
      lua_pushnumber(L, v.to_double());
      return;
    case D::T_BOOL:
      lua_pushboolean(L, v.to_bool() ? 1 : 0);
      return;
    case D::T_STRING:
      lua_pushstring(L, v.c_str());
      return;
    case D::T_INT_ARRAY:
      push_array(L, std::get<D::T_INT_ARRAY>(v.value));
      return;
    case D::T_SHORT_INT_ARRAY:
      push_array(L, std::get<D::T_SHORT_INT_ARRAY>(v.value));
      return;
    case D::T_FLOAT_ARRAY:
      push_array(L, std::get<D::T_FLOAT_ARRAY>(v.value));
      return;
    case D::T_DOUBLE_ARRAY:
      push_array(L, std::get<D::T_DOUBLE_ARRAY>(v.value));
      return;
    case D::T_STRING_ARRAY:
      push_array(L, std::get<D::T_STRING_ARRAY>(v.value));
      return;
    case D::T_BOOL_ARRAY:
      push_array(L, std::get<D::T_BOOL_ARRAY>(v.value));
      return;
    case D::T_DDS_ARRAY: {
      const auto& items = std::get<D::T_DDS_ARRAY>(v.value);
      lua_createtable(L, static_cast<int>(items.size()), 0);
      for (size_t i = 0; i < items.size(); ++i) {
        lua_pushnumber(L, static_cast<double>(i));
        push_record_table(L, items[i], depth + 1);
        lua_rawset(L, -3);
      }
      return;
    }
    case D::T_DDS: {
      const D& nested = std::get<D::T_DDS>(v.value);
      const D::Var* cls = nested.lookup(Key(kClassKey));
      if (cls && cls->type() == D::T_STRING && !nested.is_from_bytes()) {
        pushed = push_object(L, nested, cls->c_str());
        return;
      }
      push_record_table(L, nested, depth + 1);
      return;
    }
    case D::T_DATA: {
      const auto& block = std::get<D::T_DATA>(v.value);
      std::string type;
      void* object = nullptr;
      if (block.size == kReferenceSize && block.bytes && !owner.is_from_bytes() &&
          find_reference(block.bytes.get(), type, object)) {
        // A record made in another state may name a type this one lacks;
        // tolua++ cannot push an object without its type's metatable.
        luaL_getmetatable(L, type.c_str());
        const bool known = lua_istable(L, -1);
        lua_pop(L, 1);
        if (known) {
          script_push_usertype(L, object, type.c_str());
          return;
        }
        log_line("dds_to_table: skipped an object of type " + type +
                     ", which this Lua state does not know",
                 Logger::WARNING, 0);
      }
      pushed = false;
      return;
    }
    default:
      pushed = false;
      return;
  }
}

void fill_table(lua_State* L, const DynamicDataStruct& record, int table, int depth) {
  if (record.empty()) return;
  luaL_checkstack(L, 8, "dds_to_table");
  // Iteration needs a non-const handle; it shares the body and never
  // detaches.
  DynamicDataStruct view(record);
  for (auto it = view.begin(); it != view.end(); ++it) {
    script_push_var_key(L, it.key());
    bool pushed = false;
    push_value(L, record, it.value(), depth, pushed);
    if (pushed) {
      lua_settable(L, table);
    } else {
      lua_pop(L, 1);
    }
  }
}

// A new table of the record's variables; records nested deeper than the
// packed form allows become empty tables.
void push_record_table(lua_State* L, const DynamicDataStruct& record, int depth) {
  luaL_checkstack(L, 4, "dds_to_table");
  lua_createtable(L, 0, static_cast<int>(record.get_var_count()));
  if (depth < DynamicDataStruct::kMaxDepth) fill_table(L, record, lua_gettop(L), depth);
}

// ---- restricted loading for data files ----

bool path_is_relative_inside(const std::string& path) {
  return script_path_allowed(path);
}

// Loads `path` as Lua source; precompiled chunks are refused.
int load_source_file(lua_State* L, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    lua_pushfstring(L, "cannot open %s", path.c_str());
    return LUA_ERRFILE;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kDataFileLimit) {
    lua_pushfstring(L, "cannot read %s", path.c_str());
    return LUA_ERRFILE;
  }
  in.seekg(0);
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), size);
  if (!text.empty() && text[0] == LUA_SIGNATURE[0]) {
    lua_pushfstring(L, "%s: precompiled chunks are not loaded", path.c_str());
    return LUA_ERRSYNTAX;
  }
  // Skip a first line starting with '#', as the standard loader does.
  size_t start = 0;
  if (!text.empty() && text[0] == '#') {
    start = text.find('\n');
    if (start == std::string::npos) start = text.size();
  }
  const std::string chunk_name = "@" + path;
  return luaL_loadbuffer(L, text.data() + start, text.size() - start, chunk_name.c_str());
}

// dofile of data states: relative paths only, source text only.
int data_dofile(lua_State* L) {
  const std::string path = luaL_checkstring(L, 1);
  if (!path_is_relative_inside(path)) luaL_error(L, "dofile: path not allowed: %s", path.c_str());
  lua_settop(L, 0);
  if (load_source_file(L, path) != 0) lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L);
}

int data_loadfile(lua_State* L) {
  const std::string path = luaL_checkstring(L, 1);
  if (!path_is_relative_inside(path)) {
    lua_pushnil(L);
    lua_pushfstring(L, "loadfile: path not allowed: %s", path.c_str());
    return 2;
  }
  if (load_source_file(L, path) != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

int data_loadstring(lua_State* L) {
  size_t len = 0;
  const char* text = luaL_checklstring(L, 1, &len);
  const char* name = luaL_optstring(L, 2, text);
  if (len > 0 && text[0] == LUA_SIGNATURE[0]) {
    lua_pushnil(L);
    lua_pushliteral(L, "precompiled chunks are not loaded");
    return 2;
  }
  if (luaL_loadbuffer(L, text, len, name) != 0) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
  }
  return 1;
}

// Base, table, string and math only: no io, os, package or debug.
void open_data_libraries(lua_State* L) {
  const luaL_Reg libraries[] = {{"", luaopen_base},
                                {LUA_TABLIBNAME, luaopen_table},
                                {LUA_STRLIBNAME, luaopen_string},
                                {LUA_MATHLIBNAME, luaopen_math}};
  for (const luaL_Reg& lib : libraries) {
    lua_pushcfunction(L, lib.func);
    lua_pushstring(L, lib.name);
    lua_call(L, 1, 0);
  }
}

void restrict_loaders(lua_State* L) {
  lua_pushcfunction(L, data_dofile);
  lua_setglobal(L, "dofile");
  lua_pushcfunction(L, data_loadfile);
  lua_setglobal(L, "loadfile");
  lua_pushcfunction(L, data_loadstring);
  lua_setglobal(L, "loadstring");
  // load(f) reads chunks through a function; nothing checks those.
  lua_pushnil(L);
  lua_setglobal(L, "load");
}

struct StateCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

// What a data file's state has used of its budget; the state's allocator
// data, so the hook finds it too.
struct BudgetUse {
  DataFileBudget limits;
  size_t bytes = 0;
  long long instructions = 0;
  bool out_of_memory = false;
  bool out_of_time = false;
};

// Instructions between two calls of the count hook.
constexpr int kHookStep = 1000;

void* budget_alloc(void* ud, void* block, size_t old_size, size_t new_size) {
  auto* use = static_cast<BudgetUse*>(ud);
  if (new_size == 0) {
    std::free(block);
    use->bytes -= old_size;
    return nullptr;
  }
  if (new_size > old_size && new_size - old_size > use->limits.bytes - use->bytes) {
    use->out_of_memory = true;
    return nullptr;
  }
  void* grown = std::realloc(block, new_size);
  if (grown) use->bytes = use->bytes - old_size + new_size;
  return grown;
}

void budget_hook(lua_State* L, lua_Debug*) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  auto* use = static_cast<BudgetUse*>(ud);
  use->instructions += kHookStep;
  if (use->instructions <= use->limits.instructions) return;
  // From now on every instruction fails, so a pcall in the file cannot
  // catch the error and go on.
  use->out_of_time = true;
  lua_sethook(L, budget_hook, LUA_MASKCOUNT, 1);
  luaL_error(L, "data file stopped: instruction budget spent");
}

int budget_panic(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  log_line(std::string("Unprotected error in a data file: ") + (text ? text : "?"),
           Logger::ERROR_SEVERE, 560);
  return 0;
}

struct Conversion {
  DynamicDataStruct* record;
  const char* table_name;
};

int convert_global(lua_State* L) {
  const auto* conversion = static_cast<const Conversion*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  table_to_dds_by_name(L, conversion->record, conversion->table_name, false);
  return 0;
}

// Names the limit a failed file ran into, if any.
void log_budget(const BudgetUse& use, const std::string& file_name) {
  if (use.out_of_time) {
    log_line("Data file " + file_name + " ran more than " +
                 std::to_string(use.limits.instructions) + " instructions",
             Logger::ERROR_MINOR, 610);
  } else if (use.out_of_memory) {
    log_line("Data file " + file_name + " needs more than " + std::to_string(use.limits.bytes) +
                 " bytes",
             Logger::ERROR_MINOR, 614);
  }
}

}  // namespace

// ---- Lua forms ----

int table_to_dds(lua_State* L) {
  int table = 0, target = 0;
  bool allow = false;
  const int top = lua_gettop(L);
  if (top >= 2 && lua_istable(L, -2)) {
    table = top - 1;
    target = top;
  } else if (top >= 3 && lua_istable(L, -3)) {
    table = top - 2;
    target = top - 1;
    allow = lua_toboolean(L, -1) != 0;
  } else {
    return 0;
  }
  if (DynamicDataStruct* record = to_record(L, target, false)) {
    TablePath path{lua_topointer(L, table)};
    fill_record(L, table, *record, allow, path);
  }
  lua_settop(L, table - 1);
  return 0;
}

int dds_to_table(lua_State* L) {
  const int top = lua_gettop(L);
  if (top < 2) return 0;
  const int record_index = top - 1;
  if (lua_type(L, record_index) == LUA_TUSERDATA && lua_istable(L, top)) {
    const DynamicDataStruct* record = record_view_target(L, record_index);
    if (!record) record = to_record(L, record_index, true);
    if (record) {
      // Script code run while filling (unpack_from_dds) may delete the
      // record; the counted handle keeps its body for the walk.
      const DynamicDataStruct held(*record);
      fill_table(L, held, top, 0);
    }
  }
  lua_settop(L, top - 2);
  return 0;
}

int table_from_dds(lua_State* L) {
  if (lua_gettop(L) < 1 || lua_type(L, 1) != LUA_TUSERDATA) return 0;
  if (!lua_getmetatable(L, 1)) luaL_error(L, "table_from_dds: invalid dds");
  lua_pop(L, 1);
  const DynamicDataStruct* record = record_view_target(L, 1);
  if (!record) record = to_record(L, 1, true);
  if (!record) return 0;
  const DynamicDataStruct held(*record);
  push_record_table(L, held, 0);
  return 1;
}

int dds_from_table(lua_State* L) {
  if (lua_gettop(L) < 1 || !lua_istable(L, 1)) return 0;
  lua_settop(L, 1);
  auto* record = script_new(L, new DynamicDataStruct);
  script_push_usertype(L, record, "DynamicDataStruct");
  tolua_register_gc(L, lua_gettop(L));
  TablePath path{lua_topointer(L, 1)};
  fill_record(L, 1, *record, true, path);
  return 1;
}

// ---- native entry points ----

void fill_record_from_table(lua_State* L, int index, DynamicDataStruct& record, bool allow) {
  const int table = index > 0 ? index : lua_gettop(L) + index + 1;
  TablePath path{lua_topointer(L, table)};
  fill_record(L, table, record, allow, path);
}

void table_to_dds_by_name(lua_State* L, DynamicDataStruct* record, const char* name, bool allow) {
  lua_getglobal(L, name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    log_line(std::string("Table not found: ") + (name ? name : ""), Logger::ERROR_MINOR, 47);
    return;
  }
  script_push_usertype(L, record, "DynamicDataStruct");
  lua_pushboolean(L, allow ? 1 : 0);
  table_to_dds(L);
}

void table_to_dds_by_ref(lua_State* L, DynamicDataStruct* record, int ref, bool allow) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    log_line("Ref " + std::to_string(ref) + " is not a table", Logger::ERROR_MINOR, 66);
    return;
  }
  script_push_usertype(L, record, "DynamicDataStruct");
  lua_pushboolean(L, allow ? 1 : 0);
  table_to_dds(L);
}

void dds_to_table_by_ref(lua_State* L, DynamicDataStruct* record, int ref) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    log_line("Ref " + std::to_string(ref) + " is not a table", Logger::ERROR_MINOR, 87);
    return;
  }
  const int table = lua_gettop(L);
  lua_pushcfunction(L, dds_to_table);
  script_push_usertype(L, record, "DynamicDataStruct");
  lua_pushvalue(L, table);
  lua_remove(L, table);
  const int base = lua_gettop(L) - 2;
  const bool handled = push_error_handler(L, base);
  const int status = lua_pcall(L, 2, 0, handled ? base : 0);
  if (handled) lua_remove(L, base);
  if (status != 0) report_lua_error(L);
}

DynamicDataStruct data_file_to_dds(const std::string& file_name, const std::string& table_name,
                                   int (*open_package)(lua_State* L),
                                   const DataFileBudget& budget) {
  DynamicDataStruct result;
  // Declared before the state: closing it gives its memory back here.
  BudgetUse use{budget};
  std::unique_ptr<lua_State, StateCloser> state(lua_newstate(budget_alloc, &use));
  if (!state) {
    log_line("Can't create lua state\n", Logger::ERROR_SEVERE, 528);
    return result;
  }
  lua_State* L = state.get();
  lua_atpanic(L, budget_panic);
  open_data_libraries(L);
  if (open_package != nullptr) open_package(L);
  register_lua_helpers(L);
  restrict_loaders(L);
  lua_sethook(L, budget_hook, LUA_MASKCOUNT, kHookStep);

  const bool handled = push_error_handler(L, 1);
  int status = load_source_file(L, file_name);
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, handled ? 1 : 0);
  if (status != 0) {
    report_lua_error(L);
    log_budget(use, file_name);
    return result;
  }
  lua_settop(L, 0);
  // Class functions the file defined run while converting: under the same
  // budget, and protected, so running out leaves an empty record.
  DynamicDataStruct converted;
  Conversion conversion{&converted, table_name.c_str()};
  // A pcall in a class function may have caught the stop: still a failure.
  const int converted_status = lua_cpcall(L, convert_global, &conversion);
  if (converted_status != 0 || use.out_of_time) {
    if (converted_status != 0) report_lua_error(L);
    log_budget(use, file_name);
    return result;
  }
  return converted;
}
