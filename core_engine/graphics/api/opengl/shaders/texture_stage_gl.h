#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>

// One texture stage of a pass's combiner set-up, used when the pass's
// blending mode is "blend_ex". The defaults are OpenGL's own texture
// environment, so a stage the file leaves alone changes nothing.
struct TextureStageGL {
  uint32_t combine_rgb = GL_MODULATE;
  uint32_t combine_alpha = GL_MODULATE;
  uint32_t source_rgb[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
  uint32_t source_alpha[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
  uint32_t operand_rgb[3] = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA};
  uint32_t operand_alpha[3] = {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
  // The stage's constant key as written; the shader object interprets it.
  std::string constant;
};
