#pragma once

#include <cstdint>
#include <string_view>

// Render-state words of shader files as GL values. Matching is exact and
// case-sensitive; an unknown word gives the harmless value.

// GL_NEVER ... GL_GEQUAL; anything else GL_ALWAYS.
uint32_t compare_func_from_name(std::string_view name);
// GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT; anything else GL_KEEP.
uint32_t stencil_op_from_name(std::string_view name);
