#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "tests/support/memory_shader.h"

// A material without graphics: a shader and a list of counted handles (a
// null entry stands for an index without a handle).
class MemoryMaterial : public IMaterial {
 public:
  MemoryMaterial(CountedPtr<MemoryShader> s, std::vector<CountedPtr<MaterialParameter>> p)
      : shader(std::move(s)), parameters(std::move(p)) {}

  // A shader named `shader_name` whose parameter names follow `p`.
  static CountedPtr<MemoryMaterial> make(const std::string& shader_name,
                                         std::vector<CountedPtr<MaterialParameter>> p) {
    std::vector<std::string> names;
    for (const auto& h : p) names.push_back(h ? h->get_name() : std::string());
    auto s = CountedPtr<MemoryShader>::adopt(new MemoryShader(shader_name, std::move(names)));
    return CountedPtr<MemoryMaterial>::adopt(new MemoryMaterial(s, std::move(p)));
  }

  bool initialize(const char* n, const CountedPtr<IShader>&) override {
    name = n;
    return true;
  }
  std::string get_name() const override { return name; }
  std::string get_shader_name() const override { return shader ? shader->name : std::string(); }
  CountedPtr<IShader> get_shader() const override { return CountedPtr<IShader>(shader.get()); }
  void set_shader(const CountedPtr<IShader>&) override {}
  bool is_ready() const override { return true; }
  bool rebuild(bool) override { return true; }
  void copy_from(const IMaterial&) override {}
  void set_material_info(const MaterialInfo&) override {}
  void refresh() override {}
  void clear_parameters() override { parameters.clear(); }
  MaterialParameter* get_parameter(int32_t index) const override {
    if (index < 0 || static_cast<size_t>(index) >= parameters.size()) return nullptr;
    return parameters[index].get();
  }
  uint16_t get_parameter_count() const override { return static_cast<uint16_t>(parameters.size()); }
  CountedPtr<IMaterial> clone() const override {
    return CountedPtr<IMaterial>::adopt(new MemoryMaterial(shader, parameters));
  }
  int32_t get_priority() const override { return shader ? shader->priority : 0; }

  std::string name;
  CountedPtr<MemoryShader> shader;
  std::vector<CountedPtr<MaterialParameter>> parameters;
};
