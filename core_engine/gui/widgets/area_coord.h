#pragma once

#include <cstdint>

// A rectangle by its top-left (x, y) and bottom-right (x2, y2) corners.
struct AreaCoord {
  AreaCoord() = default;
  AreaCoord(int32_t ax, int32_t ay, int32_t ax2, int32_t ay2) : x(ax), y(ay), x2(ax2), y2(ay2) {}

  int32_t x = 0;
  int32_t y = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
};
