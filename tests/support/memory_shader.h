#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/i_material_loader.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter_kind.h"

// A shader without graphics: a name and the names of its materials'
// parameters, in list order.
class MemoryShader : public IShader {
 public:
  MemoryShader(std::string n, std::vector<std::string> parameters)
      : name(std::move(n)), parameter_names(std::move(parameters)) {}

  int32_t find_material_parameter(const char* parameter) override {
    for (size_t i = 0; i < parameter_names.size(); ++i) {
      if (parameter_names[i] == parameter) return static_cast<int32_t>(i);
    }
    return -1;
  }
  int32_t find_parameter(const char*) override { return -1; }
  MaterialParameter* get_parameter(int32_t) override { return nullptr; }
  int32_t find_technique(const char* technique) override {
    for (size_t i = 0; i < techniques.size(); ++i) {
      if (technique && techniques[i] == technique) return static_cast<int32_t>(i);
    }
    return -1;
  }
  int32_t get_technique() const override { return 0; }
  // Succeeds always, or with `files_from` set only when the loader in that
  // slot has the shader's description file; then the shader takes the name.
  bool load(const char* shader_name) override {
    if (!files_from) return true;
    const std::string wanted = shader_name ? shader_name : "";
    IMaterialLoader* loader = *files_from;
    if (wanted.empty() || !loader ||
        !loader->has_shader_file(("shaders/glsl/" + wanted + ".gl").c_str())) {
      return false;
    }
    name = wanted;
    return true;
  }
  bool reload_if_changed() override {
    ++reloads;
    return false;
  }
  void unload() override {}
  const std::string& get_name() const override { return name; }
  int64_t get_modification_time() const override { return 0; }
  bool get_program_binaries(std::vector<uint8_t>&) override { return false; }
  CountedPtr<IMaterial> get_default_material() override { return default_material; }
  int32_t get_priority() const override { return priority; }
  bool is_transparent() const override { return false; }

  std::string name;
  std::vector<std::string> parameter_names;
  // The kinds of the parameters a material initialised on this shader gets,
  // by list position; a name without a kind stands for a float.
  std::vector<MaterialParameterKind> parameter_kinds;
  int32_t priority = 0;
  // Technique names by index.
  std::vector<std::string> techniques;
  // What get_default_material answers; none when unset.
  CountedPtr<IMaterial> default_material;
  int reloads = 0;
  // A loader slot, such as the renderer's `material_loader`, read at each
  // load so that whichever loader is registered then answers.
  IMaterialLoader* const* files_from = nullptr;
};
