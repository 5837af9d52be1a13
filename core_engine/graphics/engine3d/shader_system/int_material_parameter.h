/*
 * Tags signed 32-bit parameters for as_kind4; negative values keep their bits in a snapshot.
 */
#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"

class IntMaterialParameter : public MaterialParameter {
 public:
  MaterialParameterKind get_kind() const final { return PARAM_INT; }
  virtual int32_t get_value() const = 0;
  virtual void set_value(int32_t value) = 0;
};
