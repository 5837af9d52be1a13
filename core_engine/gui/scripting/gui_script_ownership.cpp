#include "core_engine/gui/scripting/gui_script_ownership.h"

#include <lauxlib.h>

void script_delete(lua_State* L, Skin* p) {
  if (p == nullptr) return;
  if (!script_is_owned(L, p)) luaL_error(L, "skin in use");
  script_delete<Skin>(L, p);
}

void script_delete(lua_State* L, EventImportBase* p) {
  luaL_error(L, "the input dispatcher belongs to the program");
}
