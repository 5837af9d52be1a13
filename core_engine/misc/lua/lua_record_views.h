#pragma once

#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Record and vector views: userdata that read and write a record's variables
// in place. A view never holds a counted handle of the record it shows (that
// would make copy-on-write split the record away from the view); it keeps
// its parent view, or the anchored object at the top, and its key, and looks
// the variable up again on every access. A view whose variable is gone, or
// changed type, raises a Lua error.

// Globals, registered by register_lua_helpers in its fixed order.
int view_get_vars(lua_State* L);
int view_dds(lua_State* L);
int view_undds(lua_State* L);
int view_dds_next(lua_State* L);
int view_vec_next(lua_State* L);
int view_vec(lua_State* L);

// Registry "_dds_mt" with the record view metamethods.
void register_record_view_metatable(lua_State* L);
// The pairs wrapper over the previous global pairs, and the globals
// dds_next, vec_next and vec.
void register_view_iteration(lua_State* L);
// Registry "_vec_mt" with the vector view metamethods and "vec_type".
void register_vector_view_metatable(lua_State* L);

// The record shown by the record view at `index`, valid until the next
// change of the record or Lua call; null when the value is not a record
// view. Raises a Lua error for a view whose variable is gone.
const DynamicDataStruct* record_view_target(lua_State* L, int index);

// Fills `record` from the table at `index` as table_to_dds does.
void fill_record_from_table(lua_State* L, int index, DynamicDataStruct& record, bool allow);
