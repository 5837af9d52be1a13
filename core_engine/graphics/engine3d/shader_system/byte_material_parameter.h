/*
 * Tags 8-bit parameters for as_kind3; a snapshot widens their value to four bytes.
 */
#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"

class ByteMaterialParameter : public MaterialParameter {
 public:
  MaterialParameterKind get_kind() const final { return PARAM_BYTE; }
  virtual uint8_t get_value() const = 0;
  virtual void set_value(uint8_t value) = 0;
};
