/*
 * Holds a float or float array shader parameter and writes it to the shader property through
 * record. Setters store the value and usually write it at once; apply sends the stored value again
 * for a draw.
 */
#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"

#include "core_engine/graphics/api/opengl/shaders/shader_property_writes.h"

FloatShaderParameter::FloatShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property)
    : ShaderParameter(data, property) {}

FloatShaderParameter::FloatShaderParameter(std::unique_ptr<ShaderPropertyGL> property)
    : ShaderParameter(std::move(property)) {}

FloatShaderParameter::FloatShaderParameter(const FloatShaderParameter& other)
    : FloatMaterialParameter(), ShaderParameter(other), value(other.value) {}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] void FloatShaderParameter::apply() {
  if (is_array()) {
    // An array that was never set has nothing to send, so the property is left as it is.
    if (!array_copy.empty()) {
      write_property_floats(record, static_cast<uint32_t>(array_copy.size()), array_copy.data());
    }
  } else {
    write_property_floats(record, 1, &value);
  }
}

[[gnu::hot]] void FloatShaderParameter::set_value(float v) {
  value = v;
  // For an array parameter the single value is only stored.
  if (!is_array()) apply();
}

void FloatShaderParameter::set_array(uint32_t n, const float* values) {
  // Empty or null input keeps the previous array.
  if (n == 0 || !values) return;
  // Copied so that apply can send the array again after the caller's memory is gone.
  array_copy.assign(values, values + n);
  write_property_floats(record, n, values);
}

CountedPtr<FloatShaderParameter> FloatShaderParameter::clone_handle() const {
  return CountedPtr<FloatShaderParameter>::adopt(new FloatShaderParameter(*this));
}
