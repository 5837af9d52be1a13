#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"

struct ShaderPropertyGL;

// The global shader variables: process-wide values, registered by name in
// upper case, that every shader property of the same name follows. Main
// thread only; the registry is not guarded.

// Makes a global of a shader-file type code (0 float, 3 vec4, 4 matrix,
// 6 texture, 7 int) with `count` zeroed elements (a texture holds one
// value), registers its handle, replacing an older one of that name, and
// returns it. Null, with nothing registered, for other types or a count
// outside 1..65535.
MaterialParameter* create_shader_global(const std::string& name, int32_t type, int32_t count = 1);
MaterialParameter* find_shader_global(const std::string& name);
// The record of the global of that name, or null.
ShaderPropertyGL* find_shader_global_record(const std::string& name);
// Releases every global.
void clear_shader_globals();
// Sets `changed` on every global's record.
void mark_shader_globals(bool flag);
// Points record->global at the global of the record's name, when there is
// one.
void link_shader_global(ShaderPropertyGL* record);
