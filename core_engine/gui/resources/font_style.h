#pragma once

#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"

// How a widget wants its font drawn. Scalable fonts use every field; bitmap
// fonts only the letter spacing. Compared field by field: the colour and
// the shadow offset are part of a style's identity.
struct FontStyle {
  bool operator==(const FontStyle& other) const = default;

  int32_t size = 10;
  uint8_t outline = 0;
  uint8_t bold = 0;
  uint8_t shadow = 0;
  uint8_t antialias = 1;
  uint8_t autohint = 1;
  int32_t spacing = 1;
  float outline_width = 1.0f;
  RGBA_Color color;
  int32_t shadow_x = 1;
  int32_t shadow_y = 1;
};
