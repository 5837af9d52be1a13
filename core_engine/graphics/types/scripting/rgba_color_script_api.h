#pragma once

#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"

// Members of the colour package that scripts see otherwise than native
// callers, as free functions named like the Lua member (the bindings name
// them in their error texts).

// The packed 0xRRGGBBAA as an unsigned number; natively it is signed.
uint32_t get_color_as_int_gl(const RGBA_Color* self);

// Each channel self·t + other·(1 − t) in single precision, truncated and
// kept to its low 8 bits (the native member mixes in double precision).
RGBA_Color lerp(const RGBA_Color* self, const RGBA_Color& other, float t);
