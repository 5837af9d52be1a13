/*
 * Gives scripts the packed colour as an unsigned number and a blend of two colours, made one
 * channel at a time by a shared helper.
 */
#include "core_engine/graphics/types/scripting/rgba_color_script_api.h"

#include "core_engine/misc/lua/tolua_number.h"

namespace {

// Infinite or huge mixes (a script's t) convert without undefined behaviour.
uint8_t mix(uint8_t a, uint8_t b, float t) {
  // At t = 0.25, 200 and 100 mix to 50 + 75 = 125.
  const float value = static_cast<float>(a) * t + static_cast<float>(b) * (1.0f - t);
  return script_number_cast<uint8_t>(static_cast<double>(value));
}

}  // namespace

uint32_t get_color_as_int_gl(const RGBA_Color* self) {
  return static_cast<uint32_t>(self->toInt());
}

RGBA_Color lerp(const RGBA_Color* self, const RGBA_Color& other, float t) {
  RGBA_Color out;
  out.red = mix(self->red, other.red, t);
  out.green = mix(self->green, other.green, t);
  out.blue = mix(self->blue, other.blue, t);
  out.alpha = mix(self->alpha, other.alpha, t);
  return out;
}
