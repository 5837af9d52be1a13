#pragma once

#include <cstdint>

#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_texture_value.h"

// Value writes that walk a record and the globals it follows: each record
// of the write's type, with storage and at least `n` elements, gets the
// values, `changed` and a new version; the walk stops at a record of
// another type. n == 0 writes nothing.
void write_property_floats(ShaderPropertyGL* record, uint32_t n, const float* values);
// `values` holds n groups of four floats.
void write_property_vectors(ShaderPropertyGL* record, uint32_t n, const float* values);
// `values` holds n groups of sixteen floats.
void write_property_matrices(ShaderPropertyGL* record, uint32_t n, const float* values);
void write_property_ints(ShaderPropertyGL* record, uint32_t n, const int32_t* values);
void write_property_texture(ShaderPropertyGL* record, const ShaderTextureValue& value);
