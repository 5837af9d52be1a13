#pragma once

#include <cstdint>

// A display mode, copied as a whole.
struct VideoMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits_per_pixel = 0;
  uint8_t fullscreen = 0;
};
