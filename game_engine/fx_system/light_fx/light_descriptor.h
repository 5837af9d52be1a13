#pragma once

#include <cstdint>
#include <string>

#include "core_engine/math/vector4d.h"

namespace Effect {

// The parameters of a light effect, held by value by every light and every
// light library entry. Times are in light time units (seconds).
struct LightDescriptor {
  // The fourth colour component the light is given.
  static constexpr float kColorAlpha = 1.0f;

  std::string name;
  float blend_in_duration = 1.0f;
  float main_duration = 1.0f;
  float blend_out_duration = 1.0f;
  // Red, green and blue of the light, 0 to 1; the fourth is not used.
  Vector4D color{0.0f, 0.0f, 0.0f, kColorAlpha};
  // Attenuation begins at range_start; range_end is also the reach.
  float range_start = 0.0f;
  float range_end = 0.0f;
  // The library file always gives it.
  float intensity = 1.0f;
  int32_t flickering_texture_resource_id = -1;
  float flickering_speed = 1.0f;
  float flickering_offset = 0.0f;
  // The main phase repeats for ever.
  bool loop = false;
  // Set on reading when the flicker texture id is above 0; never written.
  bool flickering = false;
};

}  // namespace Effect
