#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core_engine/graphics/api/opengl/shaders/shader_data_gl.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A shader of the OpenGL back end: its name, its draw priority and the
// compiled description that the shader builder installs.
class ShaderGL : public IManagedObject {
 public:
  ShaderGL() = default;
  explicit ShaderGL(std::string shader_name) : name(std::move(shader_name)) {}

  const std::string& get_name() const { return name; }
  void set_name(const std::string& value) { name = value; }

  std::string name;
  // The priority part of the draw-order key, as a pass of the file sets it.
  int32_t priority = 0;
  CountedPtr<ShaderDataGL> data;
};
