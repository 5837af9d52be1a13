/*
 * Moves vec4 values from the handle's own copies to the record and its globals. A plain handle
 * sends `value`, an array handle sends `array_copy`, and both go out through
 * write_property_vectors.
 */
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"

#include "core_engine/graphics/api/opengl/shaders/shader_property_writes.h"

// Vectors are passed on as a flat run of floats starting at x; padding in Vector4D would shift
// every element after the first.
static_assert(sizeof(Vector4D) == 4 * sizeof(float));

VectorShaderParameter::VectorShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property)
    : ShaderParameter(data, property) {
  init_value();
}

VectorShaderParameter::VectorShaderParameter(std::unique_ptr<ShaderPropertyGL> property)
    : ShaderParameter(std::move(property)) {
  init_value();
}

VectorShaderParameter::VectorShaderParameter(const VectorShaderParameter& other)
    : VectorMaterialParameter(), ShaderParameter(other), value(other.value) {}

void VectorShaderParameter::init_value() {
  if (record && record->type == ShaderPropertyGL::kVec4 && !record->vector_values.empty()) {
    const float* v = record->vector_values.front().v;
    value = {v[0], v[1], v[2], v[3]};
  }
}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] void VectorShaderParameter::apply() {
  if (is_array()) {
    // Until set_array has stored something, apply() on an array handle writes nothing, and
    // set_value on it only changes `value`.
    if (!array_copy.empty()) {
      write_property_vectors(record, static_cast<uint32_t>(array_copy.size()),
                             &array_copy.front().x);
    }
  } else {
    write_property_vectors(record, 1, &value.x);
  }
}

[[gnu::hot]] void VectorShaderParameter::set_value(const Vector4D& v) {
  value = v;
  if (!is_array()) apply();
}

void VectorShaderParameter::set_array(int32_t count, const Vector4D* values) {
  // A rejected call leaves the earlier array in place.
  if (count <= 0 || !values) return;
  array_copy.assign(values, values + count);
  // A record with fewer elements than `count` is skipped whole, not filled in part: 5 vectors
  // leave a record of 4 unchanged.
  write_property_vectors(record, static_cast<uint32_t>(count), &values->x);
}

CountedPtr<VectorShaderParameter> VectorShaderParameter::clone_handle() const {
  return CountedPtr<VectorShaderParameter>::adopt(new VectorShaderParameter(*this));
}
