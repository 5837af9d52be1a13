#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/shader_system/shader_property_type.h"

// The index of an engine-wide shader value by type and name (any
// capitalisation), or -1.
int32_t get_shader_global_index(ShaderPropertyType type, const char* name);
