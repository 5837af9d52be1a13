/*
 * Tags four-float parameters for as_kind1; a snapshot stores the value as 16 bytes in the order x,
 * y, z, w.
 */
#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/math/vector4d.h"

class VectorMaterialParameter : public MaterialParameter {
 public:
  MaterialParameterKind get_kind() const final { return PARAM_VECTOR; }
  virtual Vector4D get_value() const = 0;
  // `count` four-float vectors.
  virtual void set_array(int32_t count, const Vector4D* values) = 0;
  virtual void set_value(const Vector4D& value) = 0;
};
