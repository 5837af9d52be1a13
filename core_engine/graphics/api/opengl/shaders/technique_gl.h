#pragma once

#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/pass_gl.h"

class ShaderDataGL;

// One technique of a built shader: its lower-case name and its passes.
struct TechniqueGL {
  std::string name;
  std::vector<PassGL> passes;
  ShaderDataGL* owner = nullptr;
};
