#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/shader_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// The float handle of a shader property or global. A single handle writes
// each set_value at once; an array handle keeps the last array written and
// writes it again on apply.
class FloatShaderParameter : public FloatMaterialParameter, public ShaderParameter {
 public:
  FloatShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property);
  explicit FloatShaderParameter(std::unique_ptr<ShaderPropertyGL> property);
  FloatShaderParameter(const FloatShaderParameter& other);

  std::string get_name() const override { return record_name(); }
  std::string get_description() const override { return record_description(); }
  void apply() override;
  float get_value() const override { return value; }
  void set_value(float v) override;
  // Writes n values to the record chain; nothing when n exceeds a record's
  // count.
  void set_array(uint32_t n, const float* values);
  // A handle sharing the record, with the cached value but no array copy.
  CountedPtr<FloatShaderParameter> clone_handle() const;

 private:
  float value = 1.0f;
  std::vector<float> array_copy;
};
