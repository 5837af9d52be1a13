#include "core_engine/gui/scripting/gui_script_ownership.h"

#include <lauxlib.h>

#include "core_engine/gui/widgets/screen.h"

void script_delete(lua_State* L, Skin* p) {
  if (p == nullptr) return;
  if (!script_is_owned(L, p)) luaL_error(L, "skin in use");
  script_delete_object<Skin>(L, p);
}

void script_delete(lua_State* L, EventImportBase* p) {
  luaL_error(L, "the input dispatcher belongs to the program");
}

void script_refuse_part_delete(lua_State* L, const Widget* widget) {
  if (!widget->is_part()) return;
  if (dynamic_cast<const Screen*>(widget) != nullptr) {
    luaL_error(L, "delete: the screen belongs to the program");
  }
  luaL_error(L, "delete: cannot delete a part of another widget");
}
