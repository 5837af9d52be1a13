#pragma once

#include <cstdint>
#include <tuple>

// A display mode, copied as a whole.
struct VideoMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits_per_pixel = 0;
  uint8_t fullscreen = 0;
};

// The order of mode lists: fullscreen modes first, then by width, height
// and depth, ascending.
inline bool video_mode_less(const VideoMode& a, const VideoMode& b) {
  if ((a.fullscreen != 0) != (b.fullscreen != 0)) return a.fullscreen != 0;
  return std::tie(a.width, a.height, a.bits_per_pixel) <
         std::tie(b.width, b.height, b.bits_per_pixel);
}
