#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/shader_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// The int handle of a shader property or global. A single handle writes
// each set_value at once; an array handle keeps the last array written and
// writes it again on apply.
class IntShaderParameter : public IntMaterialParameter, public ShaderParameter {
 public:
  IntShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property);
  explicit IntShaderParameter(std::unique_ptr<ShaderPropertyGL> property);
  IntShaderParameter(const IntShaderParameter& other);

  std::string get_name() const override { return record_name(); }
  std::string get_description() const override { return record_description(); }
  void apply() override;
  int32_t get_value() const override { return value; }
  void set_value(int32_t v) override;
  // Writes n values to the record chain; nothing when n exceeds a record's
  // count.
  void set_array(uint32_t n, const int32_t* values);
  // A handle sharing the record, with the cached value but no array copy.
  CountedPtr<IntShaderParameter> clone_handle() const;

 private:
  int32_t value = 0;
  std::vector<int32_t> array_copy;
};
