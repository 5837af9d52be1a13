/*
 * Owns the GL objects of a built shader and gives access to its properties through record
 * pointers. A caller looks a record up by name and passes it back to the setters, which turn
 * engine vectors, matrices and textures into plain values for the shared property write functions.
 * Only the destructor calls GL directly here, so it needs the owning context to be current.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_data_gl.h"

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/shaders/shader_property_writes.h"
#include "core_engine/graphics/api/opengl/shaders/uniform_shadow.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"

ShaderDataGL::~ShaderDataGL() {
  for (GLhandleARB object : objects) {
    if (object == 0) continue;
    gl::glDeleteObjectARB(object);
    // A later program may be given the same name.
    program_uniform_shadow().forget(object);
  }
  for (GLuint program : arb_programs) {
    if (program != 0) gl::glDeleteProgramsARB(1, &program);
  }
}

// The first match wins. The pointer leads into `properties`, so it must not be kept once that list
// is rebuilt.
ShaderPropertyGL* ShaderDataGL::find_property(const std::string& name) {
  for (ShaderPropertyGL& property : properties) {
    if (property.name == name) return &property;
  }
  return nullptr;
}

bool ShaderDataGL::is_material_property(const ShaderPropertyGL* record) const {
  return record && record->is_property;
}

bool ShaderDataGL::is_array_property(const ShaderPropertyGL* record) const {
  return record && record->is_array;
}

uint16_t ShaderDataGL::get_element_count(const ShaderPropertyGL* record) const {
  return record ? record->count : 0;
}

bool ShaderDataGL::get_annotation(const ShaderPropertyGL* record, const std::string& key,
                                  std::string& out) const {
  // Only the key "GlobalVar" is answered; on false `out` keeps its old value.
  if (!record || key != "GlobalVar") return false;
  const auto* entry = global_variables.find(record->name);
  if (!entry) return false;
  out = entry->value;
  return true;
}

void ShaderDataGL::set_float_array(ShaderPropertyGL* record, uint32_t n, const float* values) {
  write_property_floats(record, n, values);
}

void ShaderDataGL::set_vector_array(ShaderPropertyGL* record, uint32_t n, const Vector4D* values) {
  // The array is passed on as plain floats from the first x, so three vectors must be exactly 12
  // floats in a row; padding would shift every later one.
  static_assert(sizeof(Vector4D) == 4 * sizeof(float));
  write_property_vectors(record, n, values ? &values->x : nullptr);
}

void ShaderDataGL::set_matrix_array(ShaderPropertyGL* record, uint32_t n, const Matrix4D* values) {
  static_assert(sizeof(Matrix4D) == 16 * sizeof(float));
  write_property_matrices(record, n, values ? values->m : nullptr);
}

void ShaderDataGL::set_int_array(ShaderPropertyGL* record, uint32_t n, const int32_t* values) {
  write_property_ints(record, n, values);
}

void ShaderDataGL::set_texture(ShaderPropertyGL* record, const TextureHandle* texture) {
  ShaderTextureValue value;
  // A null texture still writes, storing the default value in place of the earlier texture.
  if (texture) {
    value.resource = static_cast<uint32_t>(texture->get_texture_resource_id());
    value.id = texture->get_texture_id();
  }
  write_property_texture(record, value);
}

void ShaderDataGL::set_render_target(ShaderPropertyGL* record, int32_t id) {
  ShaderTextureValue value;
  // Id 0 is a valid target. A negative id writes the default value instead, since -1 would turn
  // into 4294967295 in the cast.
  if (id >= 0) value = {0, static_cast<uint32_t>(id), true};
  write_property_texture(record, value);
}

Vector4D ShaderDataGL::initial_vector(const ShaderPropertyGL* record) const {
  // Any type other than kVec4 yields zeros, and an array yields its first element.
  if (!record || record->type != ShaderPropertyGL::kVec4 || record->vector_values.empty()) {
    return {0, 0, 0, 0};
  }
  const float* v = record->vector_values.front().v;
  return {v[0], v[1], v[2], v[3]};
}

Matrix4D ShaderDataGL::initial_matrix() const {
  Matrix4D m;
  m.load_identity();
  return m;
}
