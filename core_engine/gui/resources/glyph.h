#pragma once

#include <cstdint>

// One character's entry in a font's glyph table: a rectangle in one of the
// font's textures (normalised coordinates) and its metrics. A new glyph is
// undefined; finalizing a bitmap font makes undefined glyphs copies of
// glyph 0.
struct Glyph {
  enum Kind : uint32_t { DRAWN = 0, BLANK = 1, UNDEFINED = 2 };

  uint32_t kind = UNDEFINED;
  uint32_t texture_index = 0;
  uint32_t width = 0;
  // Set by scalable fonts; bitmap fonts advance by the width.
  uint32_t advance = 0;
  // -1 means the line height.
  int32_t height = -1;
  int32_t offset_y = 0;
  float u_left = 0;
  float v_top = 0;
  float u_right = 0;
  float v_bottom = 0;
};
