#pragma once

#include <memory>

#include <lua.hpp>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "game_engine/objects/definitions/script_watched_part.h"

// A part that can end before its owner.
class ProbePart : public ScriptWatchedPart {
 public:
  int value = 7;
};

// A game object of the tests' own probe package: a Lua entity with a
// record it hands out by reference, and a part it may drop.
class ProbeObject : public LuaEntity {
 public:
  DynamicDataStruct record;
  std::unique_ptr<ProbePart> part = std::make_unique<ProbePart>();
};

inline ProbePart* get_part(ProbeObject* self) {
  return self->part.get();
}

// The record lives inside the probe: its value ends with it.
inline DynamicDataStruct* get_record(ProbeObject* self, lua_State* L) {
  return &script_tied(L, self, self->record, "DynamicDataStruct");
}

int tolua_game_object_probe_open(lua_State* tolua_S);
