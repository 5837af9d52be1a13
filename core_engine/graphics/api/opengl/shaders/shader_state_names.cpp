/*
 * Translates words by a chain of exact comparisons that ends at the first match, so "less" gives
 * GL_LESS, while "Less" or an empty word falls through to GL_ALWAYS, or to GL_KEEP for a stencil
 * operation.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_state_names.h"

#include <GL/gl.h>

uint32_t compare_func_from_name(std::string_view name) {
  if (name == "never") return GL_NEVER;
  if (name == "less") return GL_LESS;
  if (name == "lequal") return GL_LEQUAL;
  if (name == "greater") return GL_GREATER;
  if (name == "gequal") return GL_GEQUAL;
  if (name == "equal") return GL_EQUAL;
  if (name == "notequal") return GL_NOTEQUAL;
  return GL_ALWAYS;
}

uint32_t stencil_op_from_name(std::string_view name) {
  if (name == "zero") return GL_ZERO;
  if (name == "replace") return GL_REPLACE;
  if (name == "incr") return GL_INCR;
  if (name == "decr") return GL_DECR;
  if (name == "invert") return GL_INVERT;
  return GL_KEEP;
}
