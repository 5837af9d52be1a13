#pragma once

#include <type_traits>

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "game_engine/objects/definitions/script_watched_part.h"

// Watches a part that can end before its owner, installing the parts'
// destruction hook the first time.
void script_watch_part(lua_State* L, ScriptWatchedPart* part, const void* object, const char* type);

// The push of the game packages. Game objects (every LuaEntity) are watched
// as they are pushed: the entity's destruction empties their boxes in every
// state. So are the parts that can end before their owner (a
// ScriptWatchedPart). Widgets (dolls, chat labels) go as the GUI packages
// push them; everything else as it is, its lifetime that of its owner (a
// member handed out by reference is tied to it where it is bound).
template <typename T>
void script_push_game_object(lua_State* L, void* object, const char* type) {
  if constexpr (std::is_base_of_v<LuaEntity, T>) {
    if (object != nullptr) script_watch_object(L, object, type);
    tolua_pushusertype(L, object, type);
  } else if constexpr (std::is_base_of_v<ScriptWatchedPart, T>) {
    if (object != nullptr) script_watch_part(L, static_cast<T*>(object), object, type);
    tolua_pushusertype(L, object, type);
  } else {
    script_push_gui<T>(L, object, type);
  }
}
