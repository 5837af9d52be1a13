#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "fuzz/support/quiet_stdout.h"

// Input: the first byte chooses whether object references are allowed; then
// a program of operations that build a Lua table. Each operation byte holds
// the key kind in bits 4-5 and the value kind in bits 0-3; their operands
// follow. Value kind 6 opens a nested table that later operations fill until
// kind 7 closes it; kinds 8 and 9 store the current table or the root in
// itself.
namespace {

const char* const kSetup = R"lua(
function vector_int.pack_to_dds(v)
  local r = DynamicDataStruct:new_local()
  for i = 0, v:size() - 1 do r:set_int_var(i, v[i]) end
  return r
end
function vector_int.unpack_from_dds(v, r)
  local i = 0
  while r:is_var(i) do v:push_back(r:get_int_var(i)); i = i + 1 end
end
)lua";

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  std::string text(size_t limit) {
    size_t n = byte() % (limit + 1);
    std::string s;
    while (n-- && at < size) s.push_back(static_cast<char>(data[at++]));
    return s;
  }
  double number() {
    const auto raw = static_cast<int16_t>(byte() | (byte() << 8));
    return raw / 4.0;
  }
};

void push_key(lua_State* L, Reader& in, int kind) {
  switch (kind) {
    case 0:
      lua_pushnumber(L, static_cast<int8_t>(in.byte()) / 2.0);
      break;
    case 1:
      lua_pushstring(L, in.text(8).c_str());
      break;
    case 2:
      lua_pushboolean(L, in.byte() & 1);
      break;
    default:
      lua_newtable(L);
      break;
  }
}

void push_marked(lua_State* L, const char* maker, double x) {
  lua_getglobal(L, maker);
  lua_pushnumber(L, x);
  lua_call(L, 1, 1);
}

int build_and_convert(lua_State* L) {
  auto* in = static_cast<Reader*>(lua_touserdata(L, 1));
  const bool allow = in->byte() & 1;
  lua_settop(L, 0);
  lua_newtable(L);  // root at 1; open tables above it
  while (in->more()) {
    luaL_checkstack(L, 8, "fuzz");
    const uint8_t op = in->byte();
    const int value_kind = op & 15;
    if (value_kind == 7) {
      if (lua_gettop(L) > 1) lua_pop(L, 1);
      continue;
    }
    const int current = lua_gettop(L);
    push_key(L, *in, (op >> 4) & 3);
    switch (value_kind) {
      case 0:
        lua_pushnumber(L, in->number());
        break;
      case 1: {
        size_t n = in->byte() % 17;
        std::string s;
        while (n-- && in->more()) s.push_back(static_cast<char>(in->byte()));
        lua_pushlstring(L, s.data(), s.size());
        break;
      }
      case 2:
        lua_pushboolean(L, in->byte() & 1);
        break;
      case 3:
        push_marked(L, "int", in->number() * 1000);
        break;
      case 4:
        push_marked(L, "short_int", in->number() * 100);
        break;
      case 5:
        push_marked(L, "float", in->number());
        break;
      case 6:
        lua_newtable(L);
        break;
      case 8:
        lua_pushvalue(L, current);
        break;
      case 9:
        lua_pushvalue(L, 1);
        break;
      case 10:  // a marker of any code
        lua_createtable(L, 1, 0);
        lua_pushnumber(L, in->number());
        lua_rawseti(L, -2, 1);
        lua_createtable(L, 1, 0);
        lua_pushnumber(L, static_cast<int8_t>(in->byte()));
        lua_rawseti(L, -2, 1);
        lua_setmetatable(L, -2);
        break;
      case 11:
        luaL_dostring(L, "local v = vector_int:new_local() v:push_back(3) return v");
        break;
      case 12:
        luaL_dostring(L, "return vector_float:new_local()");
        break;
      case 13:
        lua_getglobal(L, "print");
        break;
      default:
        lua_pushnil(L);
        break;
    }
    if (lua_type(L, -2) == LUA_TNIL || lua_type(L, -1) == LUA_TNIL) {
      lua_settop(L, current);
      continue;
    }
    const bool opens = value_kind == 6 && current < 200;
    if (opens) {
      lua_pushvalue(L, -1);
      lua_insert(L, current + 1);  // stays as the new current table
    }
    lua_settable(L, current);
  }
  lua_settop(L, 1);

  DynamicDataStruct record;
  lua_pushvalue(L, 1);
  tolua_pushusertype(L, &record, "DynamicDataStruct");
  lua_pushboolean(L, allow);
  table_to_dds(L);

  lua_newtable(L);
  tolua_pushusertype(L, &record, "DynamicDataStruct");
  lua_insert(L, -2);
  dds_to_table(L);

  std::vector<uint8_t> bytes;
  record.pack(bytes);
  DynamicDataStruct back;
  back.unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
  lua_newtable(L);
  tolua_pushusertype(L, &back, "DynamicDataStruct");
  lua_insert(L, -2);
  dds_to_table(L);
  return 0;
}

// One state for the run, as the program keeps its states: made once with
// the core package, the helpers and the class functions above. Its globals
// as they stood then, kept in the registry, are put back after each input.
char baseline_key;

lua_State* shared_state() {
  static lua_State* L = [] {
    lua_State* S = luaL_newstate();
    luaL_openlibs(S);
    tolua_misc_open(S);
    register_lua_helpers(S);
    if (luaL_dostring(S, kSetup) != 0) std::abort();
    lua_pushlightuserdata(S, &baseline_key);
    lua_newtable(S);
    lua_pushnil(S);
    while (lua_next(S, LUA_GLOBALSINDEX) != 0) {
      lua_pushvalue(S, -2);
      lua_insert(S, -2);
      lua_rawset(S, -4);
    }
    lua_rawset(S, LUA_REGISTRYINDEX);
    return S;
  }();
  return L;
}

// Puts the globals back as they stood after setup, then collects what the
// input left: the next input starts from the same state, and the
// allocations of one input are freed within it.
void reset_state(lua_State* L) {
  lua_settop(L, 0);
  lua_pushlightuserdata(L, &baseline_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  std::vector<int> stale;
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_rawget(L, 1);
    const bool kept = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!kept) {
      lua_pushvalue(L, -1);
      stale.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }
  }
  for (int ref : stale) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
  }
  lua_pushnil(L);
  while (lua_next(L, 1) != 0) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  lua_State* L = shared_state();
  Reader in{data, size};
  lua_pushcfunction(L, build_and_convert);
  lua_pushlightuserdata(L, &in);
  if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  reset_state(L);
  return 0;
}
