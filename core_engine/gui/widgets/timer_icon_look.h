#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// The clock overlay and bar of a timer icon.
namespace TimerIconLook {

// Sectors of the clock, each 45 degrees.
constexpr int32_t kSectors = 8;
// Height of the bar before the first set_bar_size.
constexpr int32_t kDefaultBarSize = 4;

struct Fraction {
  float fx;
  float fy;
};

// Vertices as fractions placed at (W - fx * W, fy * H): the centre, then
// the sector's first and last edge points, clockwise on screen from the
// top centre.
constexpr std::array<std::array<Fraction, 3>, kSectors> kSectorTable = {{
    {{{0.5f, 0.5f}, {0.5f, 0.0f}, {0.0f, 0.0f}}},
    {{{0.5f, 0.5f}, {0.0f, 0.0f}, {0.0f, 0.5f}}},
    {{{0.5f, 0.5f}, {0.0f, 0.5f}, {0.0f, 1.0f}}},
    {{{0.5f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f}}},
    {{{0.5f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.0f}}},
    {{{0.5f, 0.5f}, {1.0f, 1.0f}, {1.0f, 0.5f}}},
    {{{0.5f, 0.5f}, {1.0f, 0.5f}, {1.0f, 0.0f}}},
    {{{0.5f, 0.5f}, {1.0f, 0.0f}, {0.5f, 0.0f}}},
}};

// The remaining part of the countdown, 0 to 1; 0 for a wait time of 0.
inline float remaining(int64_t elapsed_ms, uint32_t wait_ms) {
  if (wait_ms == 0) return 0.0f;
  const double r = 1.0 - static_cast<double>(elapsed_ms) / static_cast<double>(wait_ms);
  return static_cast<float>(std::clamp(r, 0.0, 1.0));
}

// How far along its edge (0 to 1) the moving vertex of a partial sector
// lies, for the covered part `part` (0 to 1) of its 45 degrees. Even
// sectors start at the middle of a side, odd ones at a corner.
inline float edge_position(int32_t sector, float part) {
  constexpr double kQuarterPi = 0.7853981633974483;
  const double angle = std::clamp(static_cast<double>(part), 0.0, 1.0) * kQuarterPi;
  if (sector % 2 == 0) return static_cast<float>(std::tan(angle));
  return static_cast<float>(1.0 - std::tan(kQuarterPi - angle));
}

}  // namespace TimerIconLook
