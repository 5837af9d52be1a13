/*
 * Writes int values into a shader's property records. A single handle sends its cached value at
 * once, while an array handle sends its array from set_array and again from apply.
 */
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"

#include "core_engine/graphics/api/opengl/shaders/shader_property_writes.h"

IntShaderParameter::IntShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property)
    : ShaderParameter(data, property) {}

IntShaderParameter::IntShaderParameter(std::unique_ptr<ShaderPropertyGL> property)
    : ShaderParameter(std::move(property)) {}

// array_copy stays empty in the copy, so an array clone's apply writes nothing until its own
// set_array.
IntShaderParameter::IntShaderParameter(const IntShaderParameter& other)
    : IntMaterialParameter(), ShaderParameter(other), value(other.value) {}

void IntShaderParameter::apply() {
  if (is_array()) {
    if (!array_copy.empty()) {
      write_property_ints(record, static_cast<uint32_t>(array_copy.size()), array_copy.data());
    }
  } else {
    write_property_ints(record, 1, &value);
  }
}

// On an array handle this changes just the cached value; the records keep their array.
void IntShaderParameter::set_value(int32_t v) {
  value = v;
  if (!is_array()) apply();
}

void IntShaderParameter::set_array(uint32_t n, const int32_t* values) {
  if (n == 0 || !values) return;
  array_copy.assign(values, values + n);
  write_property_ints(record, n, values);
}

CountedPtr<IntShaderParameter> IntShaderParameter::clone_handle() const {
  return CountedPtr<IntShaderParameter>::adopt(new IntShaderParameter(*this));
}
