/*
 * Forwards the start-up name to the animation package's open function.
 */
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager_package.h"

int tolua_open_animation_manager(lua_State* tolua_S) {
  return tolua_animation_manager_open(tolua_S);
}
