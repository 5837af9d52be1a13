#include "core_engine/entity_system/scripting/lua_entity.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "core_engine/entity_system/scripting/entity_package.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/entity_system/scripting/lua_entity_api.h"
#include "core_engine/entity_system/scripting/lua_entity_debug.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_block_pool.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_signal_handler.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/scripting/script_loan.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/platform/stopwatch.h"

namespace {

const char* const kModule = "LuaEntity";
const char* const kSource = "lua_entity.cpp";
const char* const kCountKey = "__internal_reference_count";
const char* const kThreadMapKey = "__lua_active_threads";
const char* const kThreadsKey = "_threads";
const char* const kDebugKey = "_lua_dbg";
// The class every entity may be pushed as.
const char* const kBaseClassName = "LuaEntity";
// Longest text the Lua-positioned log lines carry.
constexpr size_t kMaxLuaLogText = 2046;

void log_line(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// The holder count in L's registry; false when it is not a number.
bool read_count(lua_State* L, lua_Number& count) {
  lua_getfield(L, LUA_REGISTRYINDEX, kCountKey);
  const bool found = lua_type(L, -1) == LUA_TNUMBER;
  count = found ? lua_tonumber(L, -1) : 0;
  lua_pop(L, 1);
  return found;
}

void write_count(lua_State* L, lua_Number count) {
  lua_pushnumber(L, count);
  lua_setfield(L, LUA_REGISTRYINDEX, kCountKey);
}

std::string text_of_value(lua_State* L, int index) {
  if (lua_isnil(L, index)) return "Value: nil";
  if (lua_type(L, index) == LUA_TNUMBER || lua_type(L, index) == LUA_TSTRING) {
    return std::string("Value: ") + lua_tostring(L, index);
  }
  if (lua_type(L, index) == LUA_TUSERDATA) {
    tolua_typename(L, index);
    std::string name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return "Value: class: " + name;
  }
  return "";
}

// The "lua" probe times every call into scripts; one probe for every entity,
// as a name may be registered only once.
class LuaTiming {
 public:
  LuaTiming() { probe().begin(); }
  ~LuaTiming() { probe().end(); }
  LuaTiming(const LuaTiming&) = delete;
  LuaTiming& operator=(const LuaTiming&) = delete;

 private:
  static CycleDebugger& probe() {
    static CycleDebugger debugger("lua");
    return debugger;
  }
};

// Tokens of entity objects: one per object made, never reused.
std::atomic<uint64_t> next_self_token{1};

// Names and tables that every dispatch reads, kept per state in a registry
// table: interning a name costs more than the handler call it prepares. The
// slots are in the table's array part, so that reading one is an indexed
// read where a registry reference would be a hash lookup. The table also
// holds its own registry reference, which entities keep to reach it by
// number. The slots every delivery reads come first, next to each other: a
// delivery then reads two or three lines of the array, not four.
char dispatch_cache_key;
enum DispatchSlot {
  kLateErrorHandler = 1,
  kMessageBoxes,
  kHandlersName,
  kTypeName,
  kSelf,
  kLentMessageMeta,
  kErrorHandlerName,
  kMessageMeta,
  kOwnedObjects,
  kMembers,
  kRecord,
  kCacheReference,
  kLentStash,
};

// The stack of the kLentStash thread, which never runs: the box table, then
// the boxes lent by the dispatches running in the state, innermost last. It
// has room for kStashTop values and grows for deeper nesting.
constexpr int kStashBoxTable = 1;
constexpr int kStashTop = 16;

// The message handler of dispatched calls: it reads the global error_handler
// only when an error happens, so a delivery that raises nothing reads no
// global for it. Without a handler function the error goes on unchanged, as
// with no message handler at all.
int call_global_error_handler(lua_State* L) {
  lua_settop(L, 1);
  lua_getfield(L, LUA_GLOBALSINDEX, "error_handler");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return 1;
  }
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// Pushes the global named in `slot` of the cache at `cache`: a raw read
// finds any global that is set, and only a missing one is read again through
// the globals' metamethods, so the result is that of lua_gettable.
int push_global(lua_State* L, int cache, int slot) {
  lua_rawgeti(L, cache, slot);
  lua_rawget(L, LUA_GLOBALSINDEX);
  const int type = lua_type(L, -1);
  if (type != LUA_TNIL) return type;
  lua_pop(L, 1);
  lua_rawgeti(L, cache, slot);
  lua_gettable(L, LUA_GLOBALSINDEX);
  return lua_type(L, -1);
}

// The registry reference of L's dispatch cache, made on first use. The table
// slots are filled once the bindings that make them are open.
int dispatch_cache_reference(lua_State* L) {
  lua_pushlightuserdata(L, &dispatch_cache_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, kLentStash, 0);
    lua_pushstring(L, "message_handlers");
    lua_rawseti(L, -2, kHandlersName);
    lua_pushstring(L, "error_handler");
    lua_rawseti(L, -2, kErrorHandlerName);
    lua_pushcfunction(L, &call_global_error_handler);
    lua_rawseti(L, -2, kLateErrorHandler);
    lua_pushlightuserdata(L, &dispatch_cache_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L, -1, kCacheReference);
  if (lua_type(L, -1) == LUA_TNUMBER) {
    const int reference = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    return reference;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, -1);
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushinteger(L, reference);
  lua_rawseti(L, -2, kCacheReference);
  lua_pop(L, 1);
  return reference;
}

// Pushes a metatable for the boxes of messages lent for one call, made from
// the class metatable `meta`: tolua++ takes it for a Message (the registry
// names it so, the class's bases are its bases, indexing falls through to
// the class), but it has no collector. A lent box is emptied before it can
// be collected, so tolua++'s collector would find nothing to do; skipping it
// saves a finalizer call and a collection cycle per message.
void push_lent_message_meta(lua_State* L, int meta) {
  lua_newtable(L);
  const int lent = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, meta) != 0) {
    const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
    const bool copied =
        key && ((std::strncmp(key, "__", 2) == 0 && std::strcmp(key, "__gc") != 0) ||
                std::strcmp(key, "tolua_ubox") == 0);
    if (copied) {
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, lent);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pushvalue(L, meta);
  lua_setmetatable(L, lent);
  // registry[lent] = the class name
  lua_pushvalue(L, lent);
  lua_pushvalue(L, meta);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // tolua_super[lent] = the class's bases and the class itself
  lua_pushstring(L, "tolua_super");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    const int super = lua_gettop(L);
    lua_newtable(L);
    const int bases = lua_gettop(L);
    lua_pushvalue(L, meta);
    lua_rawget(L, super);
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      while (lua_next(L, -2) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, bases);
      }
    }
    lua_pop(L, 1);
    lua_pushvalue(L, meta);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushboolean(L, 1);
    lua_rawset(L, bases);
    lua_pushvalue(L, lent);
    lua_insert(L, -2);
    lua_rawset(L, super);
  }
  lua_settop(L, lent);
}

// Pushes the table in `slot` of the cache at `cache`, looking it up the way
// the box helpers do when the slot is still empty; nil when there is none.
void push_cached_table(lua_State* L, int cache, DispatchSlot slot) {
  lua_rawgeti(L, cache, slot);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  if (slot == kMessageMeta) {
    luaL_getmetatable(L, "Message");
  } else if (slot == kMessageBoxes) {
    push_cached_table(L, cache, kMessageMeta);
    if (lua_istable(L, -1)) {
      lua_pushstring(L, "tolua_ubox");
      lua_rawget(L, -2);
      lua_remove(L, -2);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
      }
    }
  } else if (slot == kOwnedObjects) {
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
  } else if (slot == kLentMessageMeta) {
    push_cached_table(L, cache, kMessageMeta);
    if (lua_istable(L, -1)) {
      push_lent_message_meta(L, lua_gettop(L));
      lua_remove(L, -2);
    }
  } else if (slot == kMembers) {
    script_push_member_table(L);
  }
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  lua_pushvalue(L, -1);
  lua_rawseti(L, cache, slot);
}

// Pushes the message's box as tolua_pushusertype does, reading the
// metatable and the box table from the cache instead of by name. A box that
// exists already goes through tolua, which may give it a narrower type.
void push_message_box(lua_State* L, int cache, Message* msg) {
  ScriptLentBox::enter_before_lookup(L, msg);
  push_cached_table(L, cache, kMessageMeta);
  push_cached_table(L, cache, kMessageBoxes);
  if (!lua_istable(L, -2) || !lua_istable(L, -1)) {
    lua_pop(L, 2);
    tolua_pushusertype(L, msg, "Message");
    return;
  }
  lua_pushlightuserdata(L, msg);
  lua_rawget(L, -2);
  if (!lua_isnil(L, -1)) {
    lua_pop(L, 3);
    tolua_pushusertype(L, msg, "Message");
    return;
  }
  lua_pop(L, 1);
  // meta boxes -> meta box, with boxes[msg] = box
  lua_pushlightuserdata(L, msg);
  *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = msg;
  lua_pushvalue(L, -1);
  lua_insert(L, -4);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, TOLUA_NOPEER);
  lua_setfenv(L, -2);
  lua_remove(L, -2);
}

// Pushes a new box of `msg` with the lent metatable, as tolua_pushusertype
// would make it, in no box table yet; answers its slot.
void** push_lent_box(lua_State* L, int cache, Message* msg) {
  void** const object = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
  *object = msg;
  lua_rawgeti(L, cache, kLentMessageMeta);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, TOLUA_NOPEER);
  lua_setfenv(L, -2);
  return object;
}

// The same box, registered in the box table at `boxes`.
void** push_new_lent_box(lua_State* L, int cache, int boxes, Message* msg) {
  void** const object = push_lent_box(L, cache, msg);
  lua_pushlightuserdata(L, msg);
  lua_pushvalue(L, -2);
  lua_rawset(L, boxes);
  return object;
}

// True when every table the lending dispatch reads is in the cache at
// `cache` (filled on the way): the dispatch then reads them without checks.
bool fill_lending_tables(lua_State* L, int cache) {
  for (const DispatchSlot slot : {kMessageBoxes, kLentMessageMeta, kOwnedObjects, kMembers}) {
    push_cached_table(L, cache, slot);
    const bool found = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!found) return false;
  }
  script_cast_finds_lent_boxes(L);
  return true;
}

}  // namespace

// What the dispatch of a state keeps natively beside its cache table. It
// lives in a userdata of that table, so it goes with the state and needs no
// destructor.
struct LuaEntity::DispatchRecord {
  // True once the tables the lending dispatch reads are in the cache.
  bool lending = false;
  // Owners with tied members in the state.
  const size_t* tied_owners = nullptr;
  // Calls of tolua.takeownership in the state; null when they are not
  // counted.
  const uint64_t* ownership_takes = nullptr;
  // The text of the cache's kTypeName string, and its length.
  char type[Message::kMaxTypeLength + 1] = {};
  size_t type_length = 0;
  // The self token of the entity whose object is in kSelf; 0 for none.
  uint64_t self_token = 0;
  // The kLentStash thread; null until the lending tables are filled.
  lua_State* stash = nullptr;
};

namespace {

// The record in the cache at `cache`, made on first use.
LuaEntity::DispatchRecord* dispatch_record_in(lua_State* L, int cache) {
  using Record = LuaEntity::DispatchRecord;
  static_assert(std::is_trivially_destructible_v<Record>);
  lua_rawgeti(L, cache, kRecord);
  auto* record = static_cast<Record*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (record) return record;
  record = new (lua_newuserdata(L, sizeof(Record))) Record;
  lua_rawseti(L, cache, kRecord);
  lua_pushstring(L, record->type);
  lua_rawseti(L, cache, kTypeName);
  record->tied_owners = script_tied_owner_count(L);
  record->ownership_takes = script_ownership_takes(L);
  return record;
}

// Makes the kLentStash thread of the cache at `cache`, whose box table it
// holds; null when it cannot have the room.
lua_State* make_lent_stash(lua_State* L, int cache) {
  lua_State* stash = lua_newthread(L);
  // Two more for the lookups made on it.
  if (!lua_checkstack(stash, kStashTop + 2)) {
    lua_pop(L, 1);
    return nullptr;
  }
  lua_rawseti(L, cache, kLentStash);
  lua_rawgeti(L, cache, kMessageBoxes);
  lua_xmove(L, stash, 1);
  return stash;
}

// True when the `length` bytes at `a` and `b` are the same. Both have room
// for a whole word: short texts (most types) are compared in one, without a
// call.
bool same_type_text(const char* a, const char* b, size_t length) {
  if (length > sizeof(uint64_t)) return std::memcmp(a, b, length) == 0;
  if (length == 0) return true;
  uint64_t x;
  uint64_t y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  // The text's bytes only: those after it may differ.
  const int rest = static_cast<int>(64 - 8 * length);
  const uint64_t mask =
      std::endian::native == std::endian::little ? ~uint64_t{0} >> rest : ~uint64_t{0} << rest;
  return ((x ^ y) & mask) == 0;
}

// Pushes the message type as a Lua string; the last one dispatched in L is
// kept, so a run of one type interns nothing.
void push_type_name(lua_State* L, int cache, LuaEntity::DispatchRecord& record,
                    const Message& msg) {
  const char* const type = msg.get_type();
  const size_t length = msg.get_type_length();
  static_assert(sizeof record.type >= sizeof(uint64_t));
  if (length == record.type_length && same_type_text(record.type, type, length)) {
    lua_rawgeti(L, cache, kTypeName);
    return;
  }
  lua_pushlstring(L, type, length);
  if (length >= sizeof record.type) return;
  std::memcpy(record.type, type, length + 1);
  record.type_length = length;
  lua_pushvalue(L, -1);
  lua_rawseti(L, cache, kTypeName);
}

// What a destruction does to a lent message in L, through the cached
// tables (fill_lending_tables): its box (at `box`) emptied and taken out of
// the box table (at `boxes`), its members' boxes emptied, L's ownership
// record of it dropped. Records are looked up before they are cleared:
// clearing a missing key would add one. Allocation records are left alone:
// bindings note only the records and vectors they make, never a message.
void forget_lent_message(lua_State* L, int cache, int boxes, int box, Message* msg) {
  if (!lua_checkstack(L, 8)) return;
  const int top = lua_gettop(L);
  void** object = static_cast<void**>(lua_touserdata(L, box));
  if (object && *object == msg) {
    *object = nullptr;
    lua_pushlightuserdata(L, msg);
    lua_pushnil(L);
    lua_rawset(L, boxes);
  } else {
    script_clear_box_of(L, msg, "Message");
  }
  for (const DispatchSlot slot : {kOwnedObjects, kMembers}) {
    lua_rawgeti(L, cache, slot);
    const int records = lua_gettop(L);
    lua_pushlightuserdata(L, msg);
    lua_rawget(L, records);
    if (!lua_isnil(L, -1)) {
      if (slot == kMembers) {
        script_release_members_in(L, records, msg);
      } else {
        lua_pushlightuserdata(L, msg);
        lua_pushnil(L);
        lua_rawset(L, records);
      }
    }
    lua_settop(L, top);
  }
}

}  // namespace

LuaEntity::LuaEntity() {
  install_message_release_hook();
}

LuaEntity::~LuaEntity() {
  // Scripts that kept the entity get "invalid 'self'" from now on.
  script_object_destroyed(this);
}

// ---- the state ----

lua_State* LuaEntity::new_lua_state() {
  lua_State* L = LuaBlockPool::new_state();
  if (L) luaL_openlibs(L);
  return L;
}

std::unique_ptr<LuaSignalHandler> LuaEntity::new_signal_handler() {
  return std::make_unique<LuaSignalHandler>();
}

void LuaEntity::leave_state() {
  if (!main_state_) return;
  lua_Number count = 0;
  if (read_count(main_state_, count) && count >= 1) write_count(main_state_, count - 1);
  release_lua_state();
}

void LuaEntity::init_lua_state() {
  leave_state();
  release_self_reference();
  main_state_ = new_lua_state();
  dispatch_state_ = nullptr;
  if (!main_state_) {
    log_line(log_prefix() + "Can't create a Lua state", Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  // Made first, its registry reference is among the lowest numbers, which
  // the registry keeps in its array part: reading it is an indexed read.
  push_dispatch_cache(main_state_);
  lua_pop(main_state_, 1);
  active_threads_ = new ThreadMap;
  if (!signal_handler_) signal_handler_ = new_signal_handler();
  lua_pushlightuserdata(main_state_, active_threads_);
  lua_setfield(main_state_, LUA_REGISTRYINDEX, kThreadMapKey);
  tolua_misc_open(main_state_);
  tolua_entity_open(main_state_);
  guard_message_origin(main_state_);
  tolua_lua_entity_open(main_state_);
  script_count_ownership_takes(main_state_);
  register_lua_helpers(main_state_);
  register_lua_api(main_state_);
  signal_handler_->register_lua_functions(main_state_);
  write_count(main_state_, 1);
}

void LuaEntity::set_lua_state(lua_State* L) {
  if (!L || L == main_state_) return;
  leave_state();
  release_self_reference();
  main_state_ = L;
  dispatch_state_ = nullptr;
  lua_getfield(L, LUA_REGISTRYINDEX, kThreadMapKey);
  active_threads_ = static_cast<ThreadMap*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  lua_Number count = 0;
  read_count(L, count);
  write_count(L, count + 1);
  register_lua_api(L);
}

void LuaEntity::release_lua_state() {
  if (!main_state_) return;
  lua_Number count = 0;
  if (read_count(main_state_, count) && count != 0) {
    main_state_ = nullptr;
    dispatch_state_ = nullptr;
    active_threads_ = nullptr;
    return;
  }
  LuaSignalHandler::disconnect_all(main_state_);
  set_debug_mode(false);
  delete active_threads_;
  active_threads_ = nullptr;
  lua_close(main_state_);
  main_state_ = nullptr;
  dispatch_state_ = nullptr;
}

void LuaEntity::register_lua_api(lua_State* L) {
  register_lua_entity_api(L);
}

void LuaEntity::publish_to_lua() {
  lua_State* L = get_current_state();
  if (!L) return;
  push_self();
  lua_setglobal(L, "this");
  lua_getglobal(L, "message_handlers");
  const bool missing = lua_isnil(L, -1);
  lua_pop(L, 1);
  if (missing) {
    lua_newtable(L);
    lua_setglobal(L, "message_handlers");
  }
}

void LuaEntity::load_scripts() {}

void LuaEntity::set_class_name(const char* name) {
  class_name_.assign(name ? name : "");
  if (class_name_.size() > kMaxClassNameLength) class_name_.resize(kMaxClassNameLength);
}

bool LuaEntity::is_entity_class(lua_State* L, const char* name) {
  if (!L || !name) return false;
  const int top = lua_gettop(L);
  luaL_getmetatable(L, name);
  bool known = lua_istable(L, -1);
  if (known && std::strcmp(name, kBaseClassName) != 0) {
    // tolua++ keeps every class's bases in registry.tolua_super, by the
    // class's metatable.
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    known = false;
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, -2);
      lua_rawget(L, -2);
      if (lua_istable(L, -1)) {
        lua_getfield(L, -1, kBaseClassName);
        known = lua_toboolean(L, -1) != 0;
      }
    }
  }
  lua_settop(L, top);
  return known;
}

// ---- calling Lua ----

bool LuaEntity::get_function(const char* name) {
  lua_State* L = get_current_state();
  if (!L) return false;
  lua_getglobal(L, name);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

bool LuaEntity::call_function(int nargs, int nresults) {
  lua_State* L = get_current_state();
  if (!L) return false;
  const int function_index = lua_gettop(L) - nargs;
  const int cache = push_dispatch_cache(L);
  lua_rawgeti(L, cache, kErrorHandlerName);
  lua_remove(L, cache);
  lua_gettable(L, LUA_GLOBALSINDEX);
  call_with_error_handler(L, function_index, nargs, nresults);
  return true;
}

void LuaEntity::call_with_error_handler(lua_State* L, int function_index, int nargs, int nresults) {
  const LuaTiming timing;
  // The global error_handler, when there is one, goes below the function.
  const bool handler = lua_isfunction(L, -1);
  if (handler) {
    lua_insert(L, function_index);
  } else {
    lua_pop(L, 1);
  }
  const int status = lua_pcall(L, nargs, nresults, handler ? function_index : 0);
  if (handler) lua_remove(L, function_index);
  if (status != 0) {
    report_lua_error(L);
    // Nothing of the call stays behind.
    if (lua_gettop(L) > function_index - 1) lua_settop(L, function_index - 1);
  }
}

int LuaEntity::push_dispatch_cache(lua_State* L) {
  if (dispatch_state_ != main_state_ || dispatch_reference_ == LUA_NOREF) {
    dispatch_reference_ = dispatch_cache_reference(L);
    dispatch_state_ = main_state_;
    dispatch_record_ = nullptr;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, dispatch_reference_);
  return lua_gettop(L);
}

LuaEntity::DispatchRecord& LuaEntity::read_dispatch_record(lua_State* L) {
  if (dispatch_state_ != main_state_ || !dispatch_record_) {
    const int cache = push_dispatch_cache(L);
    dispatch_record_ = dispatch_record_in(L, cache);
    lua_settop(L, cache - 1);
  }
  return *dispatch_record_;
}

void LuaEntity::push_self() {
  push_self_to(get_current_state());
}

void LuaEntity::push_self_to(lua_State* L) {
  if (!L) return;
  if (self_reference_ != kNoReference && main_state_) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, self_reference_);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
  }
  const char* type = class_name_.c_str();
  if (!is_entity_class(L, type)) {
    if (unknown_class_warned_ != class_name_) {
      unknown_class_warned_ = class_name_;
      log_line(log_prefix() + "Class \"" + class_name_ +
                   "\" is not known to the Lua state: pushed as " + kBaseClassName,
               Logger::WARNING, __LINE__);
    }
    type = kBaseClassName;
    if (!is_entity_class(L, type)) {
      // A state without the Lua entity package has no type for it at all.
      lua_pushnil(L);
      return;
    }
  }
  tolua_pushusertype(L, this, type);
  if (!main_state_) return;
  lua_pushvalue(L, -1);
  self_reference_ = luaL_ref(L, LUA_REGISTRYINDEX);
  self_token_ = next_self_token.fetch_add(1, std::memory_order_relaxed);
  script_watch_object(main_state_, this, type);
}

void LuaEntity::release_self_reference() {
  if (self_reference_ == kNoReference) return;
  if (main_state_) luaL_unref(main_state_, LUA_REGISTRYINDEX, self_reference_);
  self_reference_ = kNoReference;
  self_token_ = 0;
}

// ---- messages ----

bool LuaEntity::inner_input_message(Message* msg) {
  lua_State* L = main_state_;
  const int top = L ? lua_gettop(L) : 0;
  const bool taken = Entity::inner_input_message(msg);
  // The state may have been replaced or closed by the handler.
  if (L && L == main_state_ && lua_gettop(L) > top) lua_settop(L, top);
  return taken;
}

bool LuaEntity::process_message(Message* msg) {
  lua_State* L = get_current_state();
  if (!L) return true;
  const int top = lua_gettop(L);
  DispatchRecord& record = dispatch_record(L);
  // cache, error handler, handlers, function: the dispatch keeps what the
  // call needs below the function, so that nothing is copied. Bound by
  // dispatch_record.
  lua_rawgeti(L, LUA_REGISTRYINDEX, dispatch_reference_);
  const int cache = top + 1;
  lua_rawgeti(L, cache, kLateErrorHandler);
  if (push_global(L, cache, kHandlersName) != LUA_TTABLE) {
    lua_settop(L, top);
    return true;
  }
  push_type_name(L, cache, record, *msg);
  lua_rawget(L, -2);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return false;
  }
  if (!record.lending) {
    record.lending = fill_lending_tables(L, cache);
    if (record.lending) record.stash = make_lent_stash(L, cache);
    record.lending = record.stash != nullptr;
  }
  // The script may hold the message only while the handler runs, unless an
  // outer handler or a script already holds it.
  if (!record.lending || msg->is_script_watched() || !lend_to_handler(L, cache, msg, record)) {
    call_handler(L, cache, cache + 3, msg, record.lending);
  }
  lua_settop(L, top);
  return true;
}

bool LuaEntity::lend_to_handler(lua_State* L, int cache, Message* msg, DispatchRecord& record) {
  // cache, error handler, handlers, function, then the call's entity object
  // and box
  const int error_handler = cache + 1;
  const int function = cache + 3;
  // Up to twelve values above the function (tolua++ making the entity
  // object included); the first LUA_MINSTACK slots are always there for
  // native code.
  constexpr int kRoom = 12;
  if (function + kRoom > LUA_MINSTACK && !lua_checkstack(L, kRoom)) return false;
  // The stash gets the box, with room for the lookup below: nested deeper
  // than it can grow, the call goes the slow way.
  lua_State* const stash = record.stash;
  const int slot = lua_gettop(stash) + 1;
  if (slot > kStashTop && !lua_checkstack(stash, 3)) return false;
  // A box scripts already hold goes through tolua++, which may narrow it.
  lua_pushlightuserdata(stash, msg);
  lua_rawget(stash, kStashBoxTable);
  const bool held = !lua_isnil(stash, -1);
  lua_pop(stash, 1);
  if (held) return false;
  // The entity object from the cache when it holds this entity's.
  if (self_token_ != 0 && record.self_token == self_token_) {
    lua_rawgeti(L, cache, kSelf);
  } else {
    push_self_to(L);
    if (self_token_ != 0) {
      lua_pushvalue(L, -1);
      lua_rawseti(L, cache, kSelf);
      record.self_token = self_token_;
    }
  }
  // The box stays out of the box table unless a lookup asks for it. The
  // stash holds it until its slot is read for the last time: the call's
  // arguments are gone once it returns, and the collector may run before.
  void** const object = push_lent_box(L, cache, msg);
  lua_pushvalue(L, -1);
  lua_xmove(L, stash, 1);
  struct StashSlot {
    ~StashSlot() { lua_settop(stash, slot - 1); }
    lua_State* stash;
    int slot;
  } const stash_slot{stash, slot};
  const ScriptLentBox lent(L, object, stash, slot, kStashBoxTable, false);
  ScriptLoan loan(L, msg, "Message");
  msg->set_script_watched(true);
  Message** const watch = msg->dispatch_watch;
  const uint64_t takes = record.ownership_takes ? *record.ownership_takes : 0;
  {
    const LuaTiming timing;
    if (lua_pcall(L, 2, 0, error_handler) != 0) report_lua_error(L);
  }
  // A message re-sent or freed by the handler has been released already.
  if (loan.released()) return true;
  // One taken over without a release (the inbox of another thread) is left
  // alone: only the boxes go.
  if (!watch || *watch == msg) msg->set_script_watched(false);
  // What a destruction does to it in L: the box emptied and out of the box
  // table, L's ownership record dropped, the boxes of its members emptied.
  // Records are looked up before they are cleared: clearing a missing key
  // would add one.
  if (*object == msg) {
    *object = nullptr;
    if (lent.entered()) {
      lua_rawgeti(L, cache, kMessageBoxes);
      lua_pushlightuserdata(L, msg);
      lua_pushnil(L);
      lua_rawset(L, -3);
      lua_pop(L, 1);
    }
  } else {
    script_clear_box_of(L, msg, "Message");
  }
  // A fresh box is owned only when the script took ownership of it.
  if (!record.ownership_takes || *record.ownership_takes != takes) {
    lua_rawgeti(L, cache, kOwnedObjects);
    lua_pushlightuserdata(L, msg);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
      lua_pushlightuserdata(L, msg);
      lua_pushnil(L);
      lua_rawset(L, -4);
    }
  }
  if (*record.tied_owners != 0) {
    lua_rawgeti(L, cache, kMembers);
    script_release_members_in(L, lua_gettop(L), msg);
  }
  loan.end(main_state_);
  return true;
}

void LuaEntity::call_handler(lua_State* L, int cache, int function, Message* msg, bool lending) {
  const bool lend = !msg->is_script_watched();
  lua_rawgeti(L, cache, kMessageBoxes);
  const int boxes = lua_gettop(L);
  bool fresh = false;
  if (lend && lending) {
    lua_pushlightuserdata(L, msg);
    lua_rawget(L, boxes);
    fresh = lua_isnil(L, -1);
    lua_pop(L, 1);
  }
  if (fresh) {
    push_new_lent_box(L, cache, boxes, msg);
  } else {
    push_message_box(L, cache, msg);
  }
  const int box = lua_gettop(L);
  // error handler, function, self, message
  lua_rawgeti(L, cache, kLateErrorHandler);
  const int error_handler = lua_gettop(L);
  lua_pushvalue(L, function);
  push_self();
  lua_pushvalue(L, box);
  std::optional<ScriptLoan> loan;
  if (lend) {
    loan.emplace(L, msg, "Message");
    msg->set_script_watched(true);
  }
  Message** const watch = msg->dispatch_watch;
  {
    const LuaTiming timing;
    if (lua_pcall(L, 2, 0, error_handler) != 0) report_lua_error(L);
  }
  // A message re-sent or freed by the handler has been released already.
  if (loan && !loan->released()) {
    // One taken over without a release (the inbox of another thread) is
    // left alone: only the boxes go.
    if (!watch || *watch == msg) msg->set_script_watched(false);
    if (lending) {
      forget_lent_message(L, cache, boxes, box, msg);
    } else {
      script_forget_in_state(L, msg, "Message");
    }
    loan->end(main_state_);
  }
}

void LuaEntity::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("reload_scripts", &LuaEntity::on_reload_scripts);
  add_message_handler("command_line", &LuaEntity::on_command_line_message);
  add_message_handler("get_global_list", &LuaEntity::on_get_global_list);
}

void LuaEntity::on_reload_scripts(Message* msg) {
  if (refused_from_network(msg)) return;
  reload_scripts();
}

void LuaEntity::reload_scripts() {
  if (!get_function("reload_scripts")) return;
  push_self();
  call_function(1, 0);
}

void LuaEntity::on_command_line_message(Message* msg) {
  // A command line runs code: only local senders may give one.
  if (msg->is_from_network()) {
    log_line(
        log_prefix() + "Refused a command line from the network (" + msg->sender.to_string() + ")",
        Logger::WARNING, __LINE__);
    return;
  }
  on_command_line(msg);
}

void LuaEntity::on_command_line(Message* msg) {
  lua_State* L = get_current_state();
  if (!L || !msg->is_var("command_line") ||
      msg->get_var_type("command_line") != DynamicDataStruct::T_STRING) {
    return;
  }
  const std::string text = msg->get_str_var("command_line");
  // Source only: precompiled chunks skip the checks Lua makes on source.
  if (!text.empty() && text[0] == LUA_SIGNATURE[0]) {
    log_line(log_prefix() + "Refused a precompiled command line", Logger::WARNING, __LINE__);
    return;
  }
  const int top = lua_gettop(L);
  lua_State* thread = lua_newthread(L);
  if (luaL_loadbuffer(thread, text.data(), text.size(), "command_line") != 0) {
    lua_xmove(thread, L, 1);
    report_lua_error(L);
    lua_settop(L, top);
    return;
  }
  add_thread(thread);
  log_thread_failure(thread, resume_thread(thread, 0));
  lua_settop(L, top);
}

void LuaEntity::run_in_thread(int nargs) {
  lua_State* L = get_current_state();
  if (!L) return;
  const int function_index = lua_gettop(L) - nargs;
  lua_State* thread = lua_newthread(L);
  lua_insert(L, function_index);
  add_thread(thread);
  lua_xmove(L, thread, nargs + 1);
  log_thread_failure(thread, resume_thread(thread, nargs));
  lua_settop(L, function_index - 1);
}

void LuaEntity::log_thread_failure(lua_State* thread, int status) {
  if (status == 0 || status == LUA_YIELD) return;
  const char* text = lua_tostring(thread, -1);
  log_line(log_prefix() + (text ? text : "(error without text)"), Logger::INFO, __LINE__);
}

void LuaEntity::on_get_global_list(Message* msg) {
  if (refused_from_network(msg)) return;
  lua_State* L = get_current_state();
  if (!L) return;
  std::vector<std::string> names;
  const int top = lua_gettop(L);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) names.emplace_back(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  lua_settop(L, top);
  auto* reply = new Message;
  reply->set_string_array_var("global_list", &names);
  send_message("global_list", msg->get_sender_name(), msg->get_sender_instance(), reply);
}

// ---- creation and deletion ----

void LuaEntity::inner_creation_notify(Message* init_msg) {
  lua_State* shared = nullptr;
  if (init_msg && init_msg->is_var("lua_state") &&
      init_msg->get_var_type("lua_state") == DynamicDataStruct::T_POINTER) {
    shared = static_cast<lua_State*>(init_msg->get_pointer_var("lua_state"));
  }
  if (shared) {
    set_lua_state(shared);
  } else {
    init_lua_state();
  }
  publish_to_lua();
  load_scripts();
}

void LuaEntity::creation_notify(Message* init_msg) {
  call_with_message("creation_notify", init_msg);
}

bool LuaEntity::call_with_message(const char* function, Message* msg) {
  if (!get_function(function)) return false;
  push_self();
  lua_State* L = get_current_state();
  // The message is its holder's: scripts hold it only during the call.
  const bool lend = msg && !msg->is_script_watched();
  if (msg) {
    script_push_usertype(L, msg, "Message");
    if (lend) script_lend_message(L, msg);
  } else {
    lua_pushnil(L);
  }
  call_function(2, 0);
  if (lend) msg->release_script_watch();
  return true;
}

void LuaEntity::deletion_notify() {
  if (!main_state_) return;
  if (get_function("deletion_notify")) {
    push_self();
    call_function(1, 0);
  }
  release_self_reference();
  lua_Number count = 0;
  if (read_count(main_state_, count) && count == 1) lua_gc(main_state_, LUA_GCCOLLECT, 0);
}

void LuaEntity::inner_deletion_notify() {
  if (!main_state_) return;
  const std::vector<lua_State*> threads(own_threads_.begin(), own_threads_.end());
  for (lua_State* thread : threads) remove_thread(thread);
  lua_Number count = 0;
  read_count(main_state_, count);
  if (count - 1 >= 0) write_count(main_state_, count - 1);
  release_lua_state();
}

// ---- coroutines ----

void LuaEntity::push_running_thread(lua_State* thread) {
  running_threads_.push_back(thread);
}

void LuaEntity::pop_running_thread() {
  if (!running_threads_.empty()) running_threads_.pop_back();
}

void LuaEntity::add_thread(lua_State* thread) {
  if (!main_state_ || !active_threads_) return;
  if (thread == main_state_) {
    log_line("Can't grab from the main thread", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  lua_State* L = main_state_;
  lua_getfield(L, LUA_REGISTRYINDEX, kThreadsKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kThreadsKey);
  }
  lua_pushthread(thread);
  lua_xmove(thread, L, 1);
  lua_newtable(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  (*active_threads_)[thread] = this;
  own_threads_.insert(thread);
}

void LuaEntity::remove_thread(lua_State* thread) {
  if (!main_state_ || !active_threads_) return;
  if (thread == main_state_) {
    log_line("Can't release from the main thread", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  const auto found = active_threads_->find(thread);
  if (found == active_threads_->end()) return;
  found->second->own_threads_.erase(thread);
  active_threads_->erase(found);
  lua_State* L = main_state_;
  const int top = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, kThreadsKey);
  if (lua_istable(L, -1)) {
    lua_pushthread(thread);
    lua_xmove(thread, L, 1);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      // The entities whose locks the coroutine asked for.
      std::vector<LuaEntity*> entities;
      lua_pushnil(L);
      while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        if (LuaEntity* entity = to_lua_entity(L, -1)) entities.push_back(entity);
      }
      for (LuaEntity* entity : entities) entity->release_thread_locks(thread);
    }
    lua_settop(L, top);
    lua_getfield(L, LUA_REGISTRYINDEX, kThreadsKey);
    if (lua_istable(L, -1)) {
      lua_pushthread(thread);
      lua_xmove(thread, L, 1);
      lua_pushnil(L);
      lua_rawset(L, -3);
    }
  }
  lua_settop(L, top);
}

void LuaEntity::release_thread_locks(lua_State* thread) {
  lua_State* L = main_state_;
  if (!L) return;
  std::vector<std::string> names;
  for (const auto& [name, queue] : locks_) {
    for (lua_State* entry : queue) {
      if (entry == thread) names.push_back(name);
    }
  }
  const int top = lua_gettop(L);
  for (const std::string& name : names) {
    const auto lock = locks_.find(name);
    if (lock == locks_.end()) continue;
    std::vector<lua_State*>& queue = lock->second;
    if (queue.empty() || queue.front() != thread) {
      // A waiter that ends only leaves the queue: the holder keeps the lock.
      const auto entry = std::find(queue.begin(), queue.end(), thread);
      if (entry != queue.end()) queue.erase(entry);
      if (queue.empty()) locks_.erase(lock);
      continue;
    }
    lua_getglobal(L, "release");
    push_self_to(L);
    lua_pushstring(L, name.c_str());
    if (lua_pcall(L, 2, 0, 0) != 0) report_lua_error(L);
    lua_settop(L, top);
  }
  lua_settop(L, top);
}

int LuaEntity::resume_thread(lua_State* thread, int nargs) {
  // The coroutine continues the native nesting of whoever resumes it, as
  // Lua's own coroutine.resume does: deep recursion through resumes ends in
  // Lua's "C stack overflow" error instead of overflowing the native stack.
  if (lua_State* from = get_current_state(); from && from != thread) lua_setlevel(from, thread);
  push_running_thread(thread);
  const int status = lua_resume(thread, nargs);
  pop_running_thread();
  if (status == LUA_YIELD) return status;
  if (status != 0) show_backtrace(thread);
  remove_thread(thread);
  return status;
}

// ---- call tracing ----

void LuaEntity::set_debug_mode(bool on) {
  lua_State* L = main_state_;
  if (!L) {
    debug_mode_ = false;
    return;
  }
  if (on) {
    lua_sethook(L, LuaEntityDebug::hook, lua_gethookmask(L) | LUA_MASKCALL | LUA_MASKRET, 0);
    if (!LuaEntityDebug::find(L)) {
      lua_pushlightuserdata(L, std::make_unique<LuaEntityDebug>().release());
      lua_setfield(L, LUA_REGISTRYINDEX, kDebugKey);
    }
    debug_mode_ = true;
    return;
  }
  // The current coroutine and the main state both lose the hook: switching
  // off from a coroutine would otherwise leave the main state tracing.
  lua_sethook(get_current_state(), nullptr, 0, 0);
  lua_sethook(L, nullptr, 0, 0);
  if (LuaEntityDebug* record = LuaEntityDebug::find(L)) {
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kDebugKey);
    // Writes the statistics file.
    std::unique_ptr<LuaEntityDebug>{record};
  }
  debug_mode_ = false;
}

void LuaEntity::dump_debug_data() {
  if (!main_state_) return;
  if (LuaEntityDebug* record = LuaEntityDebug::find(main_state_)) {
    record->write_statistics(std::cout);
    std::cout.flush();
  }
}

// ---- scripts ----

void LuaEntity::run_scripts_in_directory(const char* directory) {
  std::vector<std::string> files;
  collect_files(files, directory ? directory : "", true);
  for (const std::string& file : files) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.substr(dot + 1) != "lua") continue;
    if (!run_script_file(file.c_str())) {
      log_message("Loading " + file + "... FAILED", class_name_.c_str(), Logger::WARNING, kSource,
                  __LINE__);
    }
  }
}

bool LuaEntity::run_script_file(const char* path) {
  if (get_current_state() && do_file(path) == 0) return true;
  log_message(std::string("Loading ") + (path ? path : "") + "... failed", class_name_.c_str(),
              Logger::ERROR_SEVERE, kSource, __LINE__);
  return false;
}

int LuaEntity::do_file(const char* path) {
  lua_State* L = get_current_state();
  if (!L) return 1;
  lua_getglobal(L, "dofile");
  // Without a dofile nothing runs: that is a failure.
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return 1;
  }
  const int top = lua_gettop(L) - 1;
  lua_pushstring(L, path ? path : "");
  const bool handler = push_error_handler(L, 1);
  const int status = lua_pcall(L, 1, 1, handler ? 1 : 0);
  if (handler) lua_remove(L, 1);
  if (status != 0) {
    report_lua_error(L);
    lua_settop(L, top);
    return 1;
  }
  const int result = lua_isnumber(L, -1) ? static_cast<int>(lua_tonumber(L, -1)) : 0;
  lua_settop(L, top);
  return result;
}

// ---- logging ----

void LuaEntity::log_from_lua(int level, const char* message, const char* context,
                             const char* module) {
  std::string text = "(" + std::string(get_name()) + ":" + std::to_string(get_instance()) + ") " +
                     (message ? message : "");
  if (text.size() > kMaxLuaLogText) text.resize(kMaxLuaLogText);
  LuaCallLocation where;
  if (lua_State* L = get_current_state()) where = get_lua_call_location(L, 0);
  if (Logger::instance) {
    Logger::instance->log(text.c_str(), context ? context : "", module ? module : "", level,
                          where.source.c_str(), where.line);
  }
}

void LuaEntity::lua_info(const char* message, const char* context, const char* module) {
  log_from_lua(Logger::INFO, message, context, module);
}

void LuaEntity::lua_warn(const char* message, const char* context, const char* module) {
  log_from_lua(Logger::WARNING, message, context, module);
}

void LuaEntity::lua_err(const char* message, const char* context, const char* module) {
  log_from_lua(Logger::ERROR_SEVERE, message, context, module);
}

// ---- globals ----

namespace {

int refuse_global_write(lua_State* L) {
  show_backtrace(L);
  return luaL_error(L, "no modifying the lua state!");
}

}  // namespace

void LuaEntity::lock_globals() {
  lua_State* L = get_current_state();
  if (!L) return;
  if (!lua_getmetatable(L, LUA_GLOBALSINDEX)) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
  }
  lua_pushcfunction(L, refuse_global_write);
  lua_setfield(L, -2, "__newindex");
  lua_pop(L, 1);
}

void LuaEntity::unlock_globals() {
  lua_State* L = get_current_state();
  if (!L || !lua_getmetatable(L, LUA_GLOBALSINDEX)) return;
  lua_pushnil(L);
  lua_setfield(L, -2, "__newindex");
  lua_pop(L, 1);
}

void LuaEntity::dump_lua_state() {
  if (!main_state_) return;
  const std::string cyan = log_color_codes[Logger::CYAN];
  log_line(cyan + "Stack top: " + std::to_string(lua_gettop(main_state_)), Logger::INFO, __LINE__);
  log_line(cyan + "State size: " + std::to_string(lua_gc(main_state_, LUA_GCCOUNT, 0)),
           Logger::INFO, __LINE__);
}

TimerEvent* LuaEntity::get_gc_timer() {
  lua_State* L = main_state_;
  if (!L) return nullptr;
  lua_getfield(L, LUA_REGISTRYINDEX, "_gc_timer");
  auto* timer = static_cast<TimerEvent*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  if (timer) return timer;
  timer = new TimerEvent(nullptr, 60000, 60000);
  timer->event.connect(sigc::mem_fun(*this, &LuaEntity::collect_garbage));
  tolua_pushusertype_and_takeownership(L, timer, "TimerEvent");
  lua_setfield(L, LUA_REGISTRYINDEX, "_gc_timer");
  return timer;
}

void LuaEntity::collect_garbage() {
  if (!main_state_) return;
  std::cerr << "Before: " << Message::get_message_count() << std::endl;
  Stopwatch stopwatch(true);
  lua_gc(main_state_, LUA_GCCOLLECT, 0);
  stopwatch.stop();
  std::cerr << "After: " << Message::get_message_count() << std::endl;
  std::cerr << kSource << "(" << __LINE__ << "): " << stopwatch.get_elapsed() << std::endl;
}

// ---- the table cursor ----

bool LuaEntity::open_table(const char* name) {
  lua_State* L = get_current_state();
  if (!L) return false;
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, name);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
  }
  lua_getglobal(L, name);
  if (lua_istable(L, -1)) return true;
  lua_pop(L, 1);
  log_line(std::string("'") + name + "' is not a valid lua table, cannot be opened",
           Logger::WARNING, __LINE__);
  return false;
}

bool LuaEntity::open_table(int index) {
  lua_State* L = get_current_state();
  if (!L || !lua_istable(L, -1)) return false;
  lua_rawgeti(L, -1, index);
  if (lua_istable(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

bool LuaEntity::close_table() {
  lua_State* L = get_current_state();
  if (L && lua_istable(L, -1)) {
    lua_pop(L, 1);
    return true;
  }
  log_line("Lua table cannot be closed", Logger::WARNING, __LINE__);
  if (L && lua_gettop(L) > 0) {
    log_line(std::string("Last stack element: type ") + lua_typename(L, lua_type(L, -1)),
             Logger::WARNING, __LINE__);
    const std::string value = text_of_value(L, -1);
    if (!value.empty()) log_line(value, Logger::WARNING, __LINE__);
  }
  return false;
}

std::string LuaEntity::get_table_string(const char* name) {
  lua_State* L = get_current_state();
  if (!L) return "";
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, name);
    std::string value;
    const bool ok = lua_isstring(L, -1) != 0;
    if (ok) value = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (!ok) {
      log_line(std::string("Can't get string var '") + name + "' in lua table", Logger::WARNING,
               __LINE__);
    }
    return value;
  }
  lua_getglobal(L, name);
  std::string value;
  const bool ok = lua_type(L, -1) == LUA_TSTRING;
  if (ok) value = lua_tostring(L, -1);
  lua_pop(L, 1);
  if (!ok) {
    log_line(std::string("'") + name + "' is not a valid string global lua var", Logger::WARNING,
             __LINE__);
  }
  return value;
}

std::string LuaEntity::get_table_string(int index) {
  lua_State* L = get_current_state();
  if (!L) return "";
  const std::string key = std::to_string(index);
  if (!lua_istable(L, -1)) {
    log_line("Can't get string var '" + key + "'. Index is numeric, stack should be a table",
             Logger::WARNING, __LINE__);
    return "";
  }
  lua_rawgeti(L, -1, index);
  std::string value;
  const bool ok = lua_isstring(L, -1) != 0;
  if (ok) value = lua_tostring(L, -1);
  lua_pop(L, 1);
  if (!ok) log_line("Can't get string var '" + key + "' in lua table", Logger::WARNING, __LINE__);
  return value;
}

bool LuaEntity::read_number(const char* name, lua_Number& out) {
  lua_State* L = get_current_state();
  out = 0;
  if (!L) return false;
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, name);
    const int type = lua_type(L, -1);
    const bool ok = lua_isnumber(L, -1) != 0;
    if (ok) out = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (!ok) {
      log_line(std::string("Can't get number var '") + name + "' in lua table, type " +
                   std::to_string(type) + " found.",
               Logger::WARNING, __LINE__);
    }
    return ok;
  }
  lua_getglobal(L, name);
  const bool ok = lua_type(L, -1) == LUA_TNUMBER;
  if (ok) out = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (!ok) {
    log_line(std::string("'") + name + "' is not a valid number global lua var", Logger::WARNING,
             __LINE__);
  }
  return ok;
}

bool LuaEntity::read_number(int index, lua_Number& out) {
  lua_State* L = get_current_state();
  out = 0;
  if (!L) return false;
  const std::string key = std::to_string(index);
  if (!lua_istable(L, -1)) {
    log_line("Can't get number var '" + key + "'. Index is numeric, stack should be a table",
             Logger::WARNING, __LINE__);
    return false;
  }
  lua_rawgeti(L, -1, index);
  const bool ok = lua_isnumber(L, -1) != 0;
  if (ok) out = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (!ok) log_line("Can't get number var '" + key + "' in lua table", Logger::WARNING, __LINE__);
  return ok;
}

float LuaEntity::get_table_float(const char* name) {
  lua_Number n = 0;
  read_number(name, n);
  return static_cast<float>(n);
}

float LuaEntity::get_table_float(int index) {
  lua_Number n = 0;
  read_number(index, n);
  return static_cast<float>(n);
}

double LuaEntity::get_table_double(const char* name) {
  lua_Number n = 0;
  read_number(name, n);
  return n;
}

double LuaEntity::get_table_double(int index) {
  lua_Number n = 0;
  read_number(index, n);
  return n;
}

namespace {

// Truncated toward zero; values outside int keep their low 32 bits.
int to_int(lua_Number n) {
  if (!(n == n)) return 0;
  if (n >= -2147483648.0 && n < 2147483648.0) return static_cast<int>(n);
  const double wrapped = std::fmod(std::trunc(n), 4294967296.0);
  return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(wrapped)));
}

}  // namespace

int LuaEntity::get_table_int(const char* name) {
  lua_Number n = 0;
  read_number(name, n);
  return to_int(n);
}

int LuaEntity::get_table_int(int index) {
  lua_Number n = 0;
  read_number(index, n);
  return to_int(n);
}

bool LuaEntity::get_table_bool(const char* name) {
  return has_table_var(name);
}

bool LuaEntity::get_table_bool(int index) {
  lua_State* L = get_current_state();
  if (!L) return false;
  if (!lua_istable(L, -1)) {
    log_line("Can't get number var '" + std::to_string(index) +
                 "'. Index is numeric, stack should be a table",
             Logger::WARNING, __LINE__);
    return false;
  }
  return has_table_var(index);
}

bool LuaEntity::has_table_var(const char* name) {
  lua_State* L = get_current_state();
  if (!L) return false;
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, name);
  } else {
    lua_getglobal(L, name);
  }
  const bool found = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return found;
}

bool LuaEntity::has_table_var(int index) {
  lua_State* L = get_current_state();
  if (!L || !lua_istable(L, -1)) return false;
  lua_rawgeti(L, -1, index);
  const bool found = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return found;
}

void LuaEntity::set_table_string(const char* name, const char* value) {
  lua_State* L = get_current_state();
  if (!L) return;
  lua_pushstring(L, value ? value : "");
  if (lua_istable(L, -2)) {
    lua_setfield(L, -2, name);
  } else {
    lua_setglobal(L, name);
  }
}

void LuaEntity::set_table_string(int index, const char* value) {
  lua_State* L = get_current_state();
  if (!L) return;
  if (!lua_istable(L, -1)) {
    log_line("Can't set string var '" + std::to_string(index) +
                 "'. Index is numeric, stack should be a table",
             Logger::WARNING, __LINE__);
    return;
  }
  lua_pushstring(L, value ? value : "");
  lua_rawseti(L, -2, index);
}

void LuaEntity::set_number(const char* name, lua_Number value) {
  lua_State* L = get_current_state();
  if (!L) return;
  lua_pushnumber(L, value);
  if (lua_istable(L, -2)) {
    lua_setfield(L, -2, name);
  } else {
    lua_setglobal(L, name);
  }
}

void LuaEntity::set_number(int index, lua_Number value) {
  lua_State* L = get_current_state();
  if (!L) return;
  if (!lua_istable(L, -1)) {
    log_line("Can't set number var '" + std::to_string(index) +
                 "'. Index is numeric, stack should be a table",
             Logger::WARNING, __LINE__);
    return;
  }
  lua_pushnumber(L, value);
  lua_rawseti(L, -2, index);
}

void LuaEntity::set_table_float(const char* name, float value) {
  set_number(name, value);
}

void LuaEntity::set_table_float(int index, float value) {
  set_number(index, value);
}

void LuaEntity::set_table_double(const char* name, double value) {
  set_number(name, value);
}

void LuaEntity::set_table_double(int index, double value) {
  set_number(index, value);
}

void LuaEntity::set_table_int(const char* name, int value) {
  set_number(name, value);
}

void LuaEntity::set_table_int(int index, int value) {
  set_number(index, value);
}

void LuaEntity::set_table_bool(const char* name, bool value) {
  lua_State* L = get_current_state();
  if (!L) return;
  if (value) {
    set_number(name, 1);
    return;
  }
  lua_pushnil(L);
  if (lua_istable(L, -2)) {
    lua_setfield(L, -2, name);
  } else {
    lua_setglobal(L, name);
  }
}

void LuaEntity::set_table_bool(int index, bool value) {
  lua_State* L = get_current_state();
  if (!L) return;
  if (!lua_istable(L, -1)) {
    log_line("Can't set number var '" + std::to_string(index) +
                 "'. Index is numeric, stack should be a table",
             Logger::WARNING, __LINE__);
    return;
  }
  if (value) {
    lua_pushnumber(L, 1);
  } else {
    lua_pushnil(L);
  }
  lua_rawseti(L, -2, index);
}
