#pragma once

#include <type_traits>

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/misc/scripting/script_object_watch.h"

// The push of the game packages. Game objects (every LuaEntity) are watched
// as they are pushed: the entity's destruction empties their boxes in every
// state. Widgets (dolls, chat labels) go as the GUI packages push them;
// everything else as it is, its lifetime that of its owner.
template <typename T>
void script_push_game_object(lua_State* L, void* object, const char* type) {
  if constexpr (std::is_base_of_v<LuaEntity, T>) {
    if (object != nullptr) script_watch_object(L, object, type);
    tolua_pushusertype(L, object, type);
  } else {
    script_push_gui<T>(L, object, type);
  }
}
