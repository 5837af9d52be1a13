#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// The OpenGL back end's material: a shader and the counted parameter
// handles it draws with. The shader's default material is one, filled by
// the shader as it builds its material handles.
class MaterialGL : public IMaterial {
 public:
  // Not counted: the shader owns its default material.
  explicit MaterialGL(IShader* owner_shader = nullptr) : shader(owner_shader) {}

  bool initialize(const char* material_name, const CountedPtr<IShader>& new_shader) override;
  std::string get_name() const override { return name; }
  std::string get_shader_name() const override;
  CountedPtr<IShader> get_shader() const override { return CountedPtr<IShader>(shader); }
  void set_shader(const CountedPtr<IShader>& new_shader) override { shader = new_shader.get(); }
  bool is_ready() const override { return shader != nullptr; }
  bool rebuild(bool) override { return true; }
  void copy_from(const IMaterial& other) override;
  void set_material_info(const MaterialInfo&) override {}
  void refresh() override {}
  void clear_parameters() override { parameters.clear(); }
  MaterialParameter* get_parameter(int32_t index) const override;
  uint16_t get_parameter_count() const override { return static_cast<uint16_t>(parameters.size()); }
  CountedPtr<IMaterial> clone() const override;
  int32_t get_priority() const override { return shader ? shader->get_priority() : 0; }

  void add_parameter(const CountedPtr<MaterialParameter>& parameter);

 private:
  std::string name;
  IShader* shader = nullptr;
  std::vector<CountedPtr<MaterialParameter>> parameters;
};
