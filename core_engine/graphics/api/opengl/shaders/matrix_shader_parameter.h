#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/api/opengl/shaders/shader_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/block_material_parameter.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// The matrix handle of a shader property or global: a block parameter,
// since matrices are handed by reference and copied whole. Writes go
// straight to the record chain; nothing is cached.
class MatrixShaderParameter : public BlockMaterialParameter, public ShaderParameter {
 public:
  MatrixShaderParameter(ShaderDataGL* data, ShaderPropertyGL* property);
  explicit MatrixShaderParameter(std::unique_ptr<ShaderPropertyGL> property);
  MatrixShaderParameter(const MatrixShaderParameter& other);

  std::string get_name() const override { return record_name(); }
  std::string get_description() const override { return record_description(); }
  // Every write already reached the records.
  void apply() override {}
  // The record's first matrix; the identity without one.
  Matrix4D get_value() const override;
  void set_value(const Matrix4D& value) override;
  void set_array(uint32_t n, const Matrix4D* values);
  bool get_flag() const override { return flag; }
  void set_flag(bool on) override { flag = on; }
  CountedPtr<MatrixShaderParameter> clone_handle() const;

 private:
  bool flag = false;
};
