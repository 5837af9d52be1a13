#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/script_vectors.h"

// The record members that scripts call, as free functions named like the
// Lua member (the bindings name them in their error texts). Each takes the
// record first, then the variable's key: a name (nil names "<NULL>") or a
// numeric id.

// Largest block that set_data_var makes for a script.
constexpr int32_t kScriptDataBlockLimit = 16 * 1024 * 1024;

// The key of a name given by a script.
DynamicDataStruct::VarKey script_var_key(const char* name);
// The record key of the Lua value at `index`: a string names a variable, a
// number numbers one; false for values of other types.
bool script_to_var_key(lua_State* L, int index, DynamicDataStruct::VarKey& key);
// Pushes a key as scripts see it: a number, or the name ("<NULL>" for none).
void script_push_var_key(lua_State* L, const DynamicDataStruct::VarKey& key);
// True when `target` (a record handle or a record vector) is `record` itself
// or lies inside its nested records and record arrays.
bool script_record_reaches(const DynamicDataStruct& record, const void* target);
// `value` itself, or a deep copy of it when it reaches `target`: a record
// stored into itself would otherwise hold its own body.
DynamicDataStruct script_safe_copy(const DynamicDataStruct& value, const void* target);
// A plain block from a script: a full userdata without metatable. Boxes of
// bound objects and library handles carry metatables and hold pointers that
// must be neither read into records nor overwritten.
bool script_is_plain_block(lua_State* L, int index);
// Paths that scripts may read and write: not empty, relative, and without
// ".." segments.
bool script_path_allowed(const std::string& path);

// A record stored through a vector_dds index.
void script_guard_store(vector_dds& target, DynamicDataStruct& value);
// The vector_dds members that move or drop elements: elements that scripts
// hold follow their moves, and the boxes of dropped ones are emptied.
void push_back(vector_dds* self, const DynamicDataStruct& value, lua_State* L);
void resize(vector_dds* self, int32_t size, lua_State* L);
void clear(vector_dds* self, lua_State* L);

bool copy_var_from(DynamicDataStruct* self, const DynamicDataStruct& source, const char* name);
bool copy_var_from(DynamicDataStruct* self, const DynamicDataStruct& source, int32_t id);
void copy_from(DynamicDataStruct* self, const DynamicDataStruct& source, lua_State* L);
// Drops the body; what scripts borrowed from it is let go first.
void clear(DynamicDataStruct* self, lua_State* L);
void update_from(DynamicDataStruct* self, const DynamicDataStruct& source);

void set_short_int_var(DynamicDataStruct* self, const char* name, int16_t value);
void set_short_int_var(DynamicDataStruct* self, int32_t id, int16_t value);
void set_int_var(DynamicDataStruct* self, const char* name, int32_t value);
void set_int_var(DynamicDataStruct* self, int32_t id, int32_t value);
void set_bool_var(DynamicDataStruct* self, const char* name, bool value);
void set_bool_var(DynamicDataStruct* self, int32_t id, bool value);
void set_float_var(DynamicDataStruct* self, const char* name, float value);
void set_float_var(DynamicDataStruct* self, int32_t id, float value);
void set_double_var(DynamicDataStruct* self, const char* name, double value);
void set_double_var(DynamicDataStruct* self, int32_t id, double value);
void set_str_var(DynamicDataStruct* self, const char* name, const char* text);
void set_str_var(DynamicDataStruct* self, int32_t id, const char* text);
void set_str_var(DynamicDataStruct* self, const char* name);
void set_str_var(DynamicDataStruct* self, int32_t id);
void set_pointer_var(DynamicDataStruct* self, const char* name, void*, lua_State* L);
void set_pointer_var(DynamicDataStruct* self, int32_t id, void*, lua_State* L);
void* set_data_var(DynamicDataStruct* self, const char* name, void*, int32_t size, lua_State* L);
void* set_data_var(DynamicDataStruct* self, int32_t id, void*, int32_t size, lua_State* L);
DynamicDataStruct* set_dynamic_data_struct_var(DynamicDataStruct* self, const char* name,
                                               const DynamicDataStruct* value);
DynamicDataStruct* set_dynamic_data_struct_var(DynamicDataStruct* self, int32_t id,
                                               const DynamicDataStruct* value);
DynamicDataStruct* set_dynamic_data_struct_var(DynamicDataStruct* self, const char* name);
DynamicDataStruct* set_dynamic_data_struct_var(DynamicDataStruct* self, int32_t id);
vector_short_int* set_short_int_array_var(DynamicDataStruct* self, const char* name,
                                          const vector_short_int* value);
vector_short_int* set_short_int_array_var(DynamicDataStruct* self, int32_t id,
                                          const vector_short_int* value);
vector_short_int* set_short_int_array_var(DynamicDataStruct* self, const char* name);
vector_short_int* set_short_int_array_var(DynamicDataStruct* self, int32_t id);
vector_int* set_int_array_var(DynamicDataStruct* self, const char* name, const vector_int* value);
vector_int* set_int_array_var(DynamicDataStruct* self, int32_t id, const vector_int* value);
vector_int* set_int_array_var(DynamicDataStruct* self, const char* name);
vector_int* set_int_array_var(DynamicDataStruct* self, int32_t id);
vector_float* set_float_array_var(DynamicDataStruct* self, const char* name,
                                  const vector_float* value);
vector_float* set_float_array_var(DynamicDataStruct* self, int32_t id, const vector_float* value);
vector_float* set_float_array_var(DynamicDataStruct* self, const char* name);
vector_float* set_float_array_var(DynamicDataStruct* self, int32_t id);
vector_double* set_double_array_var(DynamicDataStruct* self, const char* name,
                                    const vector_double* value);
vector_double* set_double_array_var(DynamicDataStruct* self, int32_t id,
                                    const vector_double* value);
vector_double* set_double_array_var(DynamicDataStruct* self, const char* name);
vector_double* set_double_array_var(DynamicDataStruct* self, int32_t id);
vector_bool* set_bool_array_var(DynamicDataStruct* self, const char* name,
                                const vector_bool* value);
vector_bool* set_bool_array_var(DynamicDataStruct* self, int32_t id, const vector_bool* value);
vector_bool* set_bool_array_var(DynamicDataStruct* self, const char* name);
vector_bool* set_bool_array_var(DynamicDataStruct* self, int32_t id);
vector_ptr* set_pointer_array_var(DynamicDataStruct* self, const char* name,
                                  const vector_ptr* value);
vector_ptr* set_pointer_array_var(DynamicDataStruct* self, int32_t id, const vector_ptr* value);
vector_ptr* set_pointer_array_var(DynamicDataStruct* self, const char* name);
vector_ptr* set_pointer_array_var(DynamicDataStruct* self, int32_t id);
vector_string* set_string_array_var(DynamicDataStruct* self, const char* name,
                                    const vector_string* value);
vector_string* set_string_array_var(DynamicDataStruct* self, int32_t id,
                                    const vector_string* value);
vector_string* set_string_array_var(DynamicDataStruct* self, const char* name);
vector_string* set_string_array_var(DynamicDataStruct* self, int32_t id);
vector_dds* set_dynamic_data_struct_array_var(DynamicDataStruct* self, const char* name,
                                              const vector_dds* value);
vector_dds* set_dynamic_data_struct_array_var(DynamicDataStruct* self, int32_t id,
                                              const vector_dds* value);
vector_dds* set_dynamic_data_struct_array_var(DynamicDataStruct* self, const char* name);
vector_dds* set_dynamic_data_struct_array_var(DynamicDataStruct* self, int32_t id);
int32_t get_data_var_size(const DynamicDataStruct* self, const char* name);
int32_t get_data_var_size(const DynamicDataStruct* self, int32_t id);
int16_t get_short_int_var(const DynamicDataStruct* self, const char* name);
int16_t get_short_int_var(const DynamicDataStruct* self, int32_t id);
int32_t get_int_var(const DynamicDataStruct* self, const char* name);
int32_t get_int_var(const DynamicDataStruct* self, int32_t id);
bool get_bool_var(const DynamicDataStruct* self, const char* name);
bool get_bool_var(const DynamicDataStruct* self, int32_t id);
float get_float_var(const DynamicDataStruct* self, const char* name);
float get_float_var(const DynamicDataStruct* self, int32_t id);
double get_double_var(const DynamicDataStruct* self, const char* name);
double get_double_var(const DynamicDataStruct* self, int32_t id);
std::string get_str_var(const DynamicDataStruct* self, const char* name);
std::string get_str_var(const DynamicDataStruct* self, int32_t id);
void* get_pointer_var(const DynamicDataStruct* self, const char* name);
void* get_pointer_var(const DynamicDataStruct* self, int32_t id);
void* get_data_var(const DynamicDataStruct* self, const char* name);
void* get_data_var(const DynamicDataStruct* self, int32_t id);
DynamicDataStruct& get_dynamic_data_struct_var(const DynamicDataStruct* self, const char* name);
DynamicDataStruct& get_dynamic_data_struct_var(const DynamicDataStruct* self, int32_t id);
vector_dds& get_dynamic_data_struct_array_var(const DynamicDataStruct* self, const char* name);
vector_dds& get_dynamic_data_struct_array_var(const DynamicDataStruct* self, int32_t id);
const vector_short_int& get_short_int_array_var(const DynamicDataStruct* self, const char* name);
const vector_short_int& get_short_int_array_var(const DynamicDataStruct* self, int32_t id);
const vector_int& get_int_array_var(const DynamicDataStruct* self, const char* name);
const vector_int& get_int_array_var(const DynamicDataStruct* self, int32_t id);
const vector_string& get_string_array_var(const DynamicDataStruct* self, const char* name);
const vector_string& get_string_array_var(const DynamicDataStruct* self, int32_t id);
const vector_float& get_float_array_var(const DynamicDataStruct* self, const char* name);
const vector_float& get_float_array_var(const DynamicDataStruct* self, int32_t id);
const vector_double& get_double_array_var(const DynamicDataStruct* self, const char* name);
const vector_double& get_double_array_var(const DynamicDataStruct* self, int32_t id);
const vector_bool& get_bool_array_var(const DynamicDataStruct* self, const char* name);
const vector_bool& get_bool_array_var(const DynamicDataStruct* self, int32_t id);
const vector_ptr& get_pointer_array_var(const DynamicDataStruct* self, const char* name);
const vector_ptr& get_pointer_array_var(const DynamicDataStruct* self, int32_t id);
void write_data_var(DynamicDataStruct* self, const char* name, void*, lua_State* L);
void write_data_var(DynamicDataStruct* self, int32_t id, void*, lua_State* L);
bool delete_var(DynamicDataStruct* self, const char* name, lua_State* L);
bool delete_var(DynamicDataStruct* self, int32_t id, lua_State* L);
bool is_var(const DynamicDataStruct* self, const char* name);
bool is_var(const DynamicDataStruct* self, int32_t id);
int32_t get_var_type(const DynamicDataStruct* self, const char* name);
int32_t get_var_type(const DynamicDataStruct* self, int32_t id);

// Stores the value under the id that equals the current variable count.
void push_back(DynamicDataStruct* self, const char* text);
void push_back(DynamicDataStruct* self, const DynamicDataStruct& record);
void push_back(DynamicDataStruct* self, float value);
void push_back(DynamicDataStruct* self, const vector_int* value);
void push_back(DynamicDataStruct* self, const vector_float* value);
void push_back(DynamicDataStruct* self, const vector_string* value);
void push_back(DynamicDataStruct* self, const vector_dds* value);
void push_back(DynamicDataStruct* self, const vector_short_int* value);

// 1 when the file was written or read, else 0.
int32_t save_to_file(const DynamicDataStruct* self, const std::string& path);
int32_t load_from_file(DynamicDataStruct* self, const std::string& path);
