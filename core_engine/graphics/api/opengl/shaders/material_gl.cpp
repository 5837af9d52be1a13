#include "core_engine/graphics/api/opengl/shaders/material_gl.h"

bool MaterialGL::initialize(const char* material_name, const CountedPtr<IShader>& new_shader) {
  name = material_name ? material_name : "";
  shader = new_shader.get();
  return shader != nullptr;
}

std::string MaterialGL::get_shader_name() const {
  return shader ? shader->get_name() : std::string();
}

void MaterialGL::copy_from(const IMaterial& other) {
  shader = other.get_shader().get();
  parameters.clear();
  for (uint16_t i = 0; i < other.get_parameter_count(); ++i) {
    parameters.emplace_back(other.get_parameter(i));
  }
}

MaterialParameter* MaterialGL::get_parameter(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= parameters.size()) return nullptr;
  return parameters[static_cast<size_t>(index)].get();
}

CountedPtr<IMaterial> MaterialGL::clone() const {
  auto copy = CountedPtr<MaterialGL>::adopt(new MaterialGL(shader));
  copy->name = name;
  copy->parameters = parameters;
  return CountedPtr<IMaterial>(copy.get());
}

void MaterialGL::add_parameter(const CountedPtr<MaterialParameter>& parameter) {
  parameters.push_back(parameter);
}
