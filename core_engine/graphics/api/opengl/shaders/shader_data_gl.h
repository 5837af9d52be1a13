#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"
#include "core_engine/graphics/api/opengl/shaders/technique_gl.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/basic_types/string_hash_map.h"

class TextureHandle;

// The compiled form of a shader description: properties, techniques with
// their passes and programs, the GL objects made for them and the files
// they came from. Counted: a shader, its parameter handles and anyone
// drawing with it hold references; the GL objects are deleted with the last
// one, on the thread that owns the context.
class ShaderDataGL : public IManagedObject {
 public:
  ShaderDataGL() = default;
  ~ShaderDataGL() override;
  ShaderDataGL(const ShaderDataGL&) = delete;
  ShaderDataGL& operator=(const ShaderDataGL&) = delete;

  // The property of that name, or null.
  ShaderPropertyGL* find_property(const std::string& name);

  // ---- Per-property services without handles.
  bool is_material_property(const ShaderPropertyGL* record) const;
  bool is_array_property(const ShaderPropertyGL* record) const;
  uint16_t get_element_count(const ShaderPropertyGL* record) const;
  // Only "GlobalVar": the text mapped to the property's name.
  bool get_annotation(const ShaderPropertyGL* record, const std::string& key,
                      std::string& out) const;
  void set_float_array(ShaderPropertyGL* record, uint32_t n, const float* values);
  void set_vector_array(ShaderPropertyGL* record, uint32_t n, const Vector4D* values);
  void set_matrix_array(ShaderPropertyGL* record, uint32_t n, const Matrix4D* values);
  void set_int_array(ShaderPropertyGL* record, uint32_t n, const int32_t* values);
  // The texture's resource number and id, or {0, 0, false} without one.
  void set_texture(ShaderPropertyGL* record, const TextureHandle* texture);
  // {0, id, true}; a negative id clears the value.
  void set_render_target(ShaderPropertyGL* record, int32_t id);
  // Initial values of handles, by kind.
  bool initial_flag() const { return false; }
  int32_t initial_int() const { return 0; }
  float initial_float() const { return 1.0f; }
  Vector4D initial_vector(const ShaderPropertyGL* record) const;
  Matrix4D initial_matrix() const;

  // Shader objects and program objects; deleted with glDeleteObjectARB.
  std::vector<GLhandleARB> objects;
  // ARB assembly programs; deleted with glDeleteProgramsARB.
  std::vector<GLuint> arb_programs;
  std::vector<TechniqueGL> techniques;
  // Sorted by compare_properties.
  std::vector<ShaderPropertyGL> properties;
  // Included files and shader sources read from the disk -> modification
  // time in seconds.
  StringHashMap<int64_t> dependencies;
  // "GlobalVar" value -> property name.
  StringHashMap<std::string> global_variables;
};
