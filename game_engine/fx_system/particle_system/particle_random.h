#pragma once

#include <cstdlib>

namespace Effect {

// The effects' random values, from the C library's generator: a unit value
// u = r * kRandomScale in [0, 1] and a signed one s = u + kRandomOffset in
// [-0.5, 0.5].
inline constexpr float kRandomScale = 1.0f / static_cast<float>(RAND_MAX);
inline constexpr float kRandomOffset = -0.5f;

inline float unit_random() {
  return static_cast<float>(std::rand()) * kRandomScale;
}

inline float signed_random() {
  return static_cast<float>(std::rand()) * kRandomScale + kRandomOffset;
}

}  // namespace Effect
