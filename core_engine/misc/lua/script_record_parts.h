#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/script_vectors.h"

// Scripts hold some values that live inside a record's storage: the nested
// record of get_dynamic_data_struct_var, the arrays of the array getters and
// setters, the elements of a vector_dds read with .geti or back. They are
// the stored values themselves, changed in place, so they cannot be copies;
// these functions keep their boxes from pointing at storage that a script's
// own call frees or moves. A box whose storage goes is emptied (its next
// use raises the "invalid 'self'" error); a vector_dds element that moves
// takes its box along.

// Before the record's body goes (the record is deleted or cleared, or takes
// another body): empties the boxes of everything stored in it. Nothing when
// another record shares the body, as the storage then lives on.
void script_forget_record_parts(lua_State* L, const DynamicDataStruct& record);
// Before the variable under `key` of `record` is deleted.
void script_forget_var_parts(lua_State* L, const DynamicDataStruct& record,
                             const DynamicDataStruct::VarKey& key);
// Before elements [from, size) of `records` go.
void script_forget_elements(lua_State* L, const vector_dds& records, size_t from);
// After `records` moved its first `count` elements away from the storage
// that began at `old_data` (its data() before): the boxes of those elements
// follow them.
void script_follow_elements(lua_State* L, uintptr_t old_data, size_t count, vector_dds& records);
