#pragma once

#include <cstdint>

// Picture sizes come from files and resources. Every image reader takes a
// cap on width × height (this default unless its caller passes another) and
// refuses a larger picture before it allocates pixel memory.
inline constexpr uint64_t DEFAULT_IMAGE_PIXEL_CAP = 8192ull * 8192ull;

constexpr bool within_pixel_cap(uint64_t width, uint64_t height,
                                uint64_t cap = DEFAULT_IMAGE_PIXEL_CAP) {
  return height == 0 || width <= cap / height;
}
