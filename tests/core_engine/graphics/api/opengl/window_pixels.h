#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdlib>
#include <string>

// Pixels of the window's back buffer as RGBA bytes, compared by colour.
namespace window_pixels {

using Pixel = std::array<int, 4>;

inline Pixel window_pixel(int x, int y) {
  unsigned char p[4] = {};
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

// Red, green and blue each within `tolerance`; alpha is not compared.
inline bool near_color(const Pixel& got, const Pixel& want, int tolerance = 3) {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  }
  return true;
}

inline std::string text(const Pixel& p) {
  return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

}  // namespace window_pixels
