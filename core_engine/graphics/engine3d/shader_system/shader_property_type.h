#pragma once

#include <cstdint>

// Value types of shader properties and globals; also the `type` field of
// material properties. Not the numbering of MaterialParameterKind.
enum ShaderPropertyType : int32_t {
  PROPERTY_FLOAT = 0,
  PROPERTY_VEC2 = 1,
  PROPERTY_VEC3 = 2,
  PROPERTY_VEC4 = 3,
  PROPERTY_MATRIX = 4,
  // 5 is not used.
  PROPERTY_TEXTURE = 6,
  PROPERTY_INT = 7,
};
