/*
 * Fixes the kind tag for matrix parameters, which MaterialParameter::as_kind2 tests before it
 * casts; MaterialSnapshot::capture stores no value for this kind.
 */
#pragma once

#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/math/matrix4d.h"

// The only block values are matrices.
class BlockMaterialParameter : public MaterialParameter {
 public:
  MaterialParameterKind get_kind() const final { return PARAM_BLOCK; }
  virtual Matrix4D get_value() const = 0;
  virtual void set_value(const Matrix4D& value) = 0;
  virtual bool get_flag() const = 0;
  virtual void set_flag(bool on) = 0;
};
