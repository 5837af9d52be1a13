/*
 * Copies, assigns and frees the registry slots behind a signal handler, so that each copy can be
 * destroyed independently of the others.
 */
#include "core_engine/misc/lua/lua_handler.h"

namespace {

int copy_reference(lua_State* L, int ref) {
  if (!L || !lua_handler::is_held(ref)) return LUA_NOREF;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Resetting the slot number makes a second call on the same field do nothing.
void drop_reference(lua_State* L, int& ref) {
  if (L && lua_handler::is_held(ref)) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  ref = LUA_NOREF;
}

}  // namespace

lua_handler::lua_handler(const lua_handler& other)
    : L(other.L),
      name(other.name),
      function_ref(copy_reference(other.L, other.function_ref)),
      argument_ref(copy_reference(other.L, other.argument_ref)) {}

lua_handler& lua_handler::operator=(const lua_handler& other) {
  if (this != &other) {
    // Both new slots are taken before the old ones go, and release() must run before L changes
    // because it frees the slots in the old state.
    const int function_copy = copy_reference(other.L, other.function_ref);
    const int argument_copy = copy_reference(other.L, other.argument_ref);
    release();
    L = other.L;
    name = other.name;
    function_ref = function_copy;
    argument_ref = argument_copy;
  }
  return *this;
}

lua_handler::~lua_handler() {
  release();
}

void lua_handler::release() {
  drop_reference(L, function_ref);
  drop_reference(L, argument_ref);
}
