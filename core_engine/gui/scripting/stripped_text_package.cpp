/*
 * Entry point that leaves the Lua state untouched and reports one result.
 */
#include "core_engine/gui/scripting/stripped_text_package.h"

int tolua_stripped_text_open(lua_State* tolua_S) {
  return 1;
}
