/*
 * Declares a handle that keeps its own copy of a vec4, and of the last array given to it, beside
 * the record it writes to. Setters update the copy and pass it on, and apply() sends the copy
 * again, overwriting what the record received in between.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/shader_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// The vec4 handle of a shader property or global; starts from the record's
// first element.
class VectorShaderParameter : public VectorMaterialParameter, public ShaderParameter {
 public:
  VectorShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property);
  explicit VectorShaderParameter(std::unique_ptr<ShaderPropertyGL> property);
  // Copies the value but not the array, so a clone's get_array() starts empty.
  VectorShaderParameter(const VectorShaderParameter& other);

  std::string get_name() const override { return record_name(); }
  std::string get_description() const override { return record_description(); }
  void apply() override;
  // Answers from the handle's copy; writes made to the same record through another handle do not
  // show here.
  Vector4D get_value() const override { return value; }
  void set_value(const Vector4D& v) override;
  // The missing components are 0.
  void set_value(float x, float y) { set_value(Vector4D(x, y, 0.0f, 0.0f)); }
  void set_value(float x, float y, float z) { set_value(Vector4D(x, y, z, 0.0f)); }
  void set_array(int32_t count, const Vector4D* values) override;
  // What the last set_array wrote.
  const std::vector<Vector4D>& get_array() const { return array_copy; }
  CountedPtr<VectorShaderParameter> clone_handle() const;

 private:
  // Leaves the zero vector when the record is null, of another type or without storage.
  void init_value();

  Vector4D value{0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<Vector4D> array_copy;
};
