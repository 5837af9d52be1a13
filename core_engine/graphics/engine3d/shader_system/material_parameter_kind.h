#pragma once

#include <cstdint>

// The kind of a live material parameter. Not the numbering of shader
// property types (ShaderPropertyType).
enum MaterialParameterKind : int32_t {
  PARAM_FLOAT = 0,
  PARAM_VECTOR = 1,
  // Handed by reference and copied whole; snapshots leave it out.
  PARAM_BLOCK = 2,
  PARAM_BYTE = 3,
  PARAM_INT = 4,
  PARAM_TEXTURE = 5,
};
