/*
 * Tags float parameters for as_kind0; snapshots keep the value's exact 32 bits.
 */
#pragma once

#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"

class FloatMaterialParameter : public MaterialParameter {
 public:
  MaterialParameterKind get_kind() const final { return PARAM_FLOAT; }
  virtual float get_value() const = 0;
  virtual void set_value(float value) = 0;
};
