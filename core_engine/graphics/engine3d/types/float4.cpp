/*
 * Converts light colours between byte and float channels; the way back to bytes is left to
 * RGBA_Color::set_float.
 */
#include "core_engine/graphics/engine3d/types/float4.h"

Float4::Float4(const RGBA_Color& color)
    : r(color.red * BYTE_TO_FLOAT),
      g(color.green * BYTE_TO_FLOAT),
      b(color.blue * BYTE_TO_FLOAT),
      a(color.alpha * BYTE_TO_FLOAT) {}

RGBA_Color Float4::to_rgba_color() const {
  RGBA_Color c;
  c.set_float(r, g, b, a);
  return c;
}
