/*
 * Wraps one Lua value in a registry reference, so that C++ code can keep it between calls and
 * read, write or search it. Each copy takes a reference of its own, a move passes it on, and the
 * destructor gives it up. Readers push the value, test its type and pop it again. Writers share
 * store and store_top, which check the key before lua_settable, and the has overloads share
 * lookup_not_nil. The push methods leave the value for their caller, and the one-argument set
 * overloads take theirs from the stack.
 */
#include "core_engine/misc/lua/lua_table.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/tolua_number.h"

namespace {

const char* const SOURCE = "core_engine/misc/lua_table";
const size_t PATH_SIZE = 512;

int reference_global_table(lua_State* L, const char* name, int line) {
  lua_getglobal(L, name);
  if (lua_istable(L, -1)) return luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  log_message(std::string(name) + " is not a table", "lua_table", Logger::ERROR_MINOR, SOURCE,
              line);
  return LUA_NOREF;
}

// A null name or a NaN number would make the assignment raise a Lua error
// outside any protected call.
bool usable_key(lua_State* L) {
  // lua_pushstring turns a null pointer into nil, which is how a null name arrives here.
  if (lua_isnil(L, -1)) return false;
  if (lua_type(L, -1) != LUA_TNUMBER) return true;
  const lua_Number n = lua_tonumber(L, -1);
  return n == n;
}

}  // namespace

lua_table::lua_table(lua_State* L) : L(L) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

lua_table::lua_table(lua_State* L, const char* name) : L(L) {
  ref = reference_global_table(L, name ? name : "", 30);
}

lua_table::lua_table(lua_State* L, const std::string& name) : L(L) {
  ref = reference_global_table(L, name.c_str(), 42);
}

lua_table lua_table::from_stack(lua_State* L, int index) {
  if (!lua_istable(L, index)) {
    log_message("Not a table!", "lua_table", Logger::ERROR_MINOR, SOURCE, 93);
    return lua_table(nullptr, LUA_NOREF);
  }
  lua_pushvalue(L, index);
  return lua_table(L, luaL_ref(L, LUA_REGISTRYINDEX));
}

lua_table::lua_table(const lua_table& other) : ref(other.ref), L(other.L) {
  if (other.holds()) {
    // Sharing the slot would let the first destructor free it under the other handle, so the value
    // is pushed and referenced again.
    other.push();
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
}

lua_table& lua_table::operator=(const lua_table& other) {
  if (this != &other) {
    lua_table copy(other);
    *this = std::move(copy);
  }
  return *this;
}

lua_table::lua_table(lua_table&& other) noexcept
    : ref(std::exchange(other.ref, LUA_NOREF)), L(other.L) {}

lua_table& lua_table::operator=(lua_table&& other) noexcept {
  if (this != &other) {
    // The old slot belongs to the old state, so it is released before ref and L are overwritten.
    release();
    ref = std::exchange(other.ref, LUA_NOREF);
    L = other.L;
  }
  return *this;
}

lua_table::~lua_table() {
  release();
}

void lua_table::release() {
  if (holds()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  // luaL_ref may hand a freed slot number out again, so it is forgotten here and not unreferenced
  // twice.
  ref = LUA_NOREF;
}

bool lua_table::is_nil() const {
  return !holds();
}

bool lua_table::push() const {
  return push(L);
}

bool lua_table::push(lua_State* other) const {
  if (!holds() || !other) return false;
  // The reference is an index into the registry of L's state, so `other` must be a thread of that
  // same state.
  lua_rawgeti(other, LUA_REGISTRYINDEX, ref);
  return true;
}

// On success one table is left for the caller to pop; on failure the stack is unchanged.
bool lua_table::push_table() const {
  if (!push()) return false;
  if (lua_istable(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

lua_table lua_table::get_table(const char* path) const {
  char part[PATH_SIZE];
  std::snprintf(part, sizeof part, "%s", path ? path : "");
  // Splits at the first dot and recurses: "a.b.c" becomes get_table("a") and then get_table("b.c")
  // on its result. Writing over the dot is why the path is copied into `part` first.
  if (char* dot = std::strchr(part, '.')) {
    *dot = '\0';
    return get_table(part).get_table(dot + 1);
  }
  if (!push()) return lua_table(L, LUA_REFNIL);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, part);
  } else {
    lua_getglobal(L, part);
  }
  // luaL_ref pops the field just read, and for nil returns LUA_REFNIL without using a slot. The
  // pop after it removes this handle's own value.
  const int slot = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  return lua_table(L, slot);
}

lua_table lua_table::get_table(const std::string& path) const {
  return get_table(path.c_str());
}

lua_table lua_table::get_table(int key) const {
  return get_table(static_cast<lua_Number>(key));
}

lua_table lua_table::get_table(lua_Number key) const {
  if (!push()) return lua_table(L, LUA_REFNIL);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return lua_table(L, LUA_NOREF);
  }
  lua_pushnumber(L, key);
  lua_gettable(L, -2);
  const int slot = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  return lua_table(L, slot);
}

std::string lua_table::to_string() const {
  std::string result;
  if (!push()) return result;
  // Testing the type first keeps out numbers, which lua_tolstring would convert. The text is
  // copied before the pop, because Lua may free it afterwards, and by length, so embedded zero
  // bytes survive.
  if (lua_type(L, -1) == LUA_TSTRING) {
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    result.assign(text, length);
  }
  lua_pop(L, 1);
  return result;
}

double lua_table::to_double() const {
  double result = 0;
  if (!push()) return result;
  // Strings are not converted: "12" gives 0, as does a handle that holds nothing.
  if (lua_type(L, -1) == LUA_TNUMBER) result = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return result;
}

int lua_table::to_int() const {
  return script_number_cast<int>(to_double());
}

float lua_table::to_float() const {
  return script_number_cast<float>(to_double());
}

bool lua_table::to_bool() const {
  bool result = false;
  if (!push()) return result;
  // Unlike Lua's own truth test, only a real true counts: the number 1 gives false.
  if (lua_type(L, -1) == LUA_TBOOLEAN) result = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return result;
}

void* lua_table::to_userdata() const {
  void* result = nullptr;
  if (!push()) return result;
  // Light userdata has another type tag and gives null. For full userdata this is the address of
  // the block, not a pointer stored in it.
  if (lua_type(L, -1) == LUA_TUSERDATA) result = lua_touserdata(L, -1);
  lua_pop(L, 1);
  return result;
}

DynamicDataStruct lua_table::to_dds(bool allow_object_references) const {
  DynamicDataStruct record;
  if (!L) {
    log_message("NULL lua state", "lua_table", Logger::WARNING, SOURCE, 264);
    return record;
  }
  table_to_dds_by_ref(L, &record, ref, allow_object_references);
  return record;
}

void lua_table::from_dds(const DynamicDataStruct& record) const {
  if (!holds()) return;
  // A handle shares the body; the bridge only reads it.
  DynamicDataStruct shared(record);
  dds_to_table_by_ref(L, &shared, ref);
}

template <typename PushKey, typename PushValue>
void lua_table::store(PushKey push_key, PushValue push_value) const {
  if (!push_table()) return;
  push_key();
  if (!usable_key(L)) {
    lua_pop(L, 2);
    return;
  }
  push_value();
  // lua_settable pops key and value and honours __newindex; only the table is left to pop.
  lua_settable(L, -3);
  lua_pop(L, 1);
}

// The value sits below the table: it moves above the key.
template <typename PushKey>
void lua_table::store_top(PushKey push_key) const {
  if (!L) return;
  if (!push_table()) {
    // The caller's value is popped on the failing paths too, so the stack ends at the same height
    // whether or not the store took place.
    lua_pop(L, 1);
    return;
  }
  lua_insert(L, -2);  // table value
  push_key();         // table value key
  if (!usable_key(L)) {
    lua_pop(L, 3);
    return;
  }
  lua_insert(L, -2);  // table key value
  lua_settable(L, -3);
  lua_pop(L, 1);
}

void lua_table::set(const char* key, const char* value) const {
  // A null `value` is pushed as nil, so the call then removes the key.
  store([&] { lua_pushstring(L, key); }, [&] { lua_pushstring(L, value); });
}

void lua_table::set(const char* key, const std::string& value) const {
  store([&] { lua_pushstring(L, key); }, [&] { lua_pushlstring(L, value.data(), value.size()); });
}

void lua_table::set(const char* key, int value) const {
  store([&] { lua_pushstring(L, key); }, [&] { lua_pushinteger(L, value); });
}

void lua_table::set(const char* key, lua_Number value) const {
  store([&] { lua_pushstring(L, key); }, [&] { lua_pushnumber(L, value); });
}

void lua_table::set(lua_Number key, const char* value) const {
  store([&] { lua_pushnumber(L, key); }, [&] { lua_pushstring(L, value); });
}

void lua_table::set(lua_Number key, const std::string& value) const {
  store([&] { lua_pushnumber(L, key); }, [&] { lua_pushlstring(L, value.data(), value.size()); });
}

void lua_table::set(lua_Number key, int value) const {
  store([&] { lua_pushnumber(L, key); }, [&] { lua_pushinteger(L, value); });
}

void lua_table::set(lua_Number key, lua_Number value) const {
  store([&] { lua_pushnumber(L, key); }, [&] { lua_pushnumber(L, value); });
}

void lua_table::set(const char* key) const {
  store_top([&] { lua_pushstring(L, key); });
}

void lua_table::set(const std::string& key) const {
  store_top([&] { lua_pushlstring(L, key.data(), key.size()); });
}

void lua_table::set(lua_Number key) const {
  store_top([&] { lua_pushnumber(L, key); });
}

void lua_table::remove(const char* key) const {
  // Assigning nil is how Lua drops a field.
  store([&] { lua_pushstring(L, key); }, [&] { lua_pushnil(L); });
}

void lua_table::remove(const std::string& key) const {
  remove(key.c_str());
}

void lua_table::remove(lua_Number key) const {
  store([&] { lua_pushnumber(L, key); }, [&] { lua_pushnil(L); });
}

template <typename PushKey>
bool lua_table::lookup_not_nil(PushKey push_key) const {
  if (!push_table()) return false;
  push_key();
  // The result replaces the key, so two values are popped below. No usable_key test is needed,
  // since reading a table with a nil or NaN key gives nil and not an error.
  lua_gettable(L, -2);
  // A field holding false counts as present, and so does one found through __index.
  const bool found = !lua_isnil(L, -1);
  lua_pop(L, 2);
  return found;
}

bool lua_table::has(const char* key) const {
  return lookup_not_nil([&] { lua_pushstring(L, key); });
}

bool lua_table::has(const std::string& key) const {
  return lookup_not_nil([&] { lua_pushlstring(L, key.data(), key.size()); });
}

bool lua_table::has(int key) const {
  return lookup_not_nil([&] { lua_pushinteger(L, key); });
}

bool lua_table::has(lua_Number key) const {
  return lookup_not_nil([&] { lua_pushnumber(L, key); });
}
