#pragma once

#include <cstdint>

#include "core_engine/gui/widgets/point.h"

// A rectangle by its top-left corner and size, in pixels.
struct Area {
  Area() = default;
  Area(int32_t ax, int32_t ay, int32_t w, int32_t h) : x(ax), y(ay), width(w), height(h) {}

  // Half-open: the right and bottom edges lie outside. The far edges are
  // summed in 64 bits: scripts may set any 32-bit values.
  bool contains(const Point& p) const {
    return p.x >= x && p.y >= y && p.x < int64_t{x} + width && p.y < int64_t{y} + height;
  }

  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
