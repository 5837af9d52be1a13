#pragma once

#include "core_engine/graphics/types/rgba_color.h"

// A four-float colour: the colour type of lights.
struct Float4 {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  Float4() = default;
  Float4(float pr, float pg, float pb, float pa) : r(pr), g(pg), b(pb), a(pa) {}
  // Each byte times BYTE_TO_FLOAT.
  explicit Float4(const RGBA_Color& color);

  void set(float pr, float pg, float pb, float pa) {
    r = pr;
    g = pg;
    b = pb;
    a = pa;
  }
  RGBA_Color to_rgba_color() const;

  bool operator==(const Float4&) const = default;

  static constexpr float BYTE_TO_FLOAT = 1.0f / 255.0f;
};
