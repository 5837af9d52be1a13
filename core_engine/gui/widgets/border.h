#pragma once

#include <cstdint>

// Margins on the four sides of a rectangle, in pixels.
struct Border {
  Border() = default;
  Border(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  bool operator==(const Border& other) const = default;

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
