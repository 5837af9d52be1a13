#pragma once

#include <cstdint>

// A pixel position; x to the right, y downward.
struct Point {
  Point() = default;
  Point(int32_t px, int32_t py) : x(px), y(py) {}

  int32_t x = 0;
  int32_t y = 0;
};
