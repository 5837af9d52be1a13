#pragma once

#include <string>

#include <lua.hpp>

// tolua's own builtins in L made safe for engine objects, once per state,
// before scripts run:
// - tolua.takeownership takes only an object that Lua owns already or that
//   a binding allocated (script_note_allocation); any other object belongs
//   to the engine, and the call raises "takeownership: the object belongs
//   to another owner";
// - tolua.cast casts a tolua box only along its type's registered base
//   chain: up to a base, or down to a derived type the object is (when its
//   dynamic type is known, see below); anything else raises "cast: 'FROM'
//   is not a 'TO'". A box the cast makes beside the object's own one (a
//   type with a box table of its own) is emptied with it.
void script_guard_builtins(lua_State* L);

// Makes `alias`, a second type name of the class named `type` (one
// without a class table), a cast target of it and back.
void script_add_cast_alias(lua_State* L, const char* alias, const char* type);

// The type name of the object in a box of `box_type`, for the downcasts of
// tolua.cast: "" when unknown, and then only casts up are taken. One
// process-wide resolver; the GUI's names widgets by their class.
using ScriptDynamicTypeName = std::string (*)(lua_State* L, const void* object,
                                              const char* box_type);
void script_set_dynamic_type_name(ScriptDynamicTypeName resolver);

// Empties the boxes casts made of `object` in L beside its own (called as
// its own box is emptied).
void script_clear_cast_boxes(lua_State* L, const void* object);
