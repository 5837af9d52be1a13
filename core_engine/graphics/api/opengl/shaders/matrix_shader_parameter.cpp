/*
 * Reads and writes matrices directly in a shader's property records. Handles cloned from one
 * another share the record, so a matrix set through one is read back through the others, while the
 * flag belongs to each handle.
 */
#include "core_engine/graphics/api/opengl/shaders/matrix_shader_parameter.h"

#include <cstring>

#include "core_engine/graphics/api/opengl/shaders/shader_property_writes.h"

// set_array passes n matrices as one run of 16 * n floats; padding would shift each matrix after
// the first.
static_assert(sizeof(Matrix4D) == 16 * sizeof(float));

MatrixShaderParameter::MatrixShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property)
    : ShaderParameter(data, property) {}

MatrixShaderParameter::MatrixShaderParameter(std::unique_ptr<ShaderPropertyGL> property)
    : ShaderParameter(std::move(property)) {}

MatrixShaderParameter::MatrixShaderParameter(const MatrixShaderParameter& other)
    : BlockMaterialParameter(), ShaderParameter(other), flag(other.flag) {}

Matrix4D MatrixShaderParameter::get_value() const {
  Matrix4D m;
  // Four vectors of four floats make the 16 that are copied, read as one run from the first
  // vector.
  if (record && record->type == ShaderPropertyGL::kMatrix && record->vector_values.size() >= 4) {
    std::memcpy(m.m, record->vector_values.front().v, sizeof(m.m));
  } else {
    m.load_identity();
  }
  return m;
}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] void MatrixShaderParameter::set_value(const Matrix4D& value) {
  write_property_matrices(record, 1, value.m);
}

void MatrixShaderParameter::set_array(uint32_t n, const Matrix4D* values) {
  if (!values) return;
  write_property_matrices(record, n, values->m);
}

CountedPtr<MatrixShaderParameter> MatrixShaderParameter::clone_handle() const {
  return CountedPtr<MatrixShaderParameter>::adopt(new MatrixShaderParameter(*this));
}
