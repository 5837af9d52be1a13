#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "core_engine/math/vector4d.h"

// A colour of four 8-bit channels, stored red, green, blue, alpha in that
// order (a little-endian 32-bit read gives alpha in the top byte). The
// default is opaque black. Integer forms are 0xRRGGBBAA unless named
// otherwise; texts are "#RRGGBB", "#RRGGBBAA" or "#RGB", the "#" optional.
class RGBA_Color {
 public:
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;

  RGBA_Color() = default;
  // Each number keeps its low 8 bits.
  RGBA_Color(int r, int g, int b, int a = 255) { set(r, g, b, a); }
  explicit RGBA_Color(uint32_t rgba) { set(rgba); }
  // Texts that are no colour leave opaque black.
  explicit RGBA_Color(const char* text, int a = 255) { set(text, a); }
  explicit RGBA_Color(const std::string& text, int a = 255) { set(text, a); }
  explicit RGBA_Color(const Vector4D& v) { set(v); }

  void set(int r, int g, int b, int a = 255);
  void set(uint32_t rgba);
  // `a` applies when the text gives no alpha. A text of a length that is no
  // colour (other than 3 and under 6 digits) leaves the colour unchanged;
  // characters that are no hexadecimal digit count as 0.
  void set(const char* text, int a = 255);
  void set(const std::string& text, int a = 255) { set(text.c_str(), a); }
  void set(const RGBA_Color& other) { *this = other; }
  void set(const Vector4D& v) { set_float(v.x, v.y, v.z, v.w); }
  // Each channel from 0..1: above 1 gives 255, below 0 (or not a number) 0.
  void set_float(float r, float g, float b, float a = 1.0f);
  // Red, green and blue from 0xRRGGBB.. ; alpha unchanged.
  void set_color(uint32_t rgba);
  void set_color(int r, int g, int b);
  void set_alpha(int a) { alpha = static_cast<uint8_t>(a); }
  bool has_alpha() const { return alpha != 255; }

  int32_t toInt() const;
  int32_t get_color_as_int_gl() const { return toInt(); }
  // The four bytes as a little-endian word: 0xAABBGGRR.
  uint32_t get_color_as_int_gl_fixed() const;
  // 0xAARRGGBB.
  uint32_t get_color_as_int_d3d() const;
  // Red bits 15-11, green 10-6, blue 5-1, bit 0 set unless alpha is 0.
  uint16_t get_color_as_RGB5_A1() const;
  uint16_t get_color_as_R5G6B5() const;
  std::string get_rgb_hexcolor() const;
  std::string get_rgba_hexcolor() const;
  std::string get_hexcode(bool with_alpha = false) const;
  // 0..1, with the weights 0.299, 0.587, 0.114.
  float get_luminance() const;

  // Each channel, alpha included, times f rounded up, at most 255 (at least
  // 0 for a negative factor).
  RGBA_Color scale(float f) const;
  // Each channel times f, truncated and kept to its low 8 bits; returns a
  // copy of the result.
  RGBA_Color operator*=(float f);
  // Each channel divided by f, truncated and kept to its low 8 bits.
  RGBA_Color operator/(float f) const;
  // This colour at t = 1, `other` at t = 0.
  RGBA_Color lerp(const RGBA_Color& other, float t) const;

  static RGBA_Color add_saturate(const RGBA_Color& a, const RGBA_Color& b);
  // Each channel a × b / 255, truncated.
  static RGBA_Color modulate(const RGBA_Color& a, const RGBA_Color& b);

  bool operator==(const RGBA_Color& other) const = default;
};

static_assert(sizeof(RGBA_Color) == 4);

// "R255 G128 B0 A255".
std::ostream& operator<<(std::ostream& out, const RGBA_Color& color);
