/*
 * Passes the start-up's call straight to tolua_texture_manager_open and returns its result.
 */
#include "core_engine/resource_system_extension/bindings/texture_manager_package.h"

int tolua_open_texture_manager(lua_State* tolua_S) {
  return tolua_texture_manager_open(tolua_S);
}
