/*
 * Converts a colour between its four bytes and packed integers, 16-bit words, hexadecimal text and
 * floats from 0 to 1, and does arithmetic on it channel by channel. Setters write the bytes in
 * place; the operations build a new colour, except operator*=, which changes this one. The forms
 * differ out of range: integer setters, operator*=, operator/ and lerp keep the low 8 bits and so
 * wrap, while set_float, scale and add_saturate stop at 0 or 255. Swapping one for another
 * therefore changes bright colours.
 */
#include "core_engine/graphics/types/rgba_color.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Reads two characters without a length check, so callers test the text's length first. "7F" gives
// 7 × 16 + 15 = 127.
uint8_t hex_pair(const char* at) {
  return static_cast<uint8_t>(hex_value(at[0]) * 16 + hex_value(at[1]));
}

// Truncates toward zero and keeps the low 8 bits, as a byte store of the
// integer would; a value no integer holds gives 0.
uint8_t low_byte(double value) {
  // The bound lies just under 2^63, and the negated comparison also catches a value that is not a
  // number.
  if (!(std::fabs(value) < 9.0e18)) return 0;
  return static_cast<uint8_t>(static_cast<int64_t>(value));
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127.
uint8_t unit_to_byte(float f) {
  if (f > 1.0f) return 255;
  if (!(f > 0.0f)) return 0;
  return static_cast<uint8_t>(f * 255.0f);
}

uint8_t scaled_up(uint8_t channel, float f) {
  const double v = std::ceil(static_cast<double>(channel) * static_cast<double>(f));
  if (v >= 255.0) return 255;
  if (!(v > 0.0)) return 0;
  return static_cast<uint8_t>(v);
}

void append_hex(std::string& out, uint8_t value) {
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 15];
}

}  // namespace

void RGBA_Color::set(int r, int g, int b, int a) {
  red = static_cast<uint8_t>(r);
  green = static_cast<uint8_t>(g);
  blue = static_cast<uint8_t>(b);
  alpha = static_cast<uint8_t>(a);
}

void RGBA_Color::set(uint32_t rgba) {
  set_color(rgba);
  alpha = static_cast<uint8_t>(rgba & 255);
}

// A null text changes nothing. After the optional "#", lengths 4 and 5 also change nothing, while
// a seventh digit or digits past the eighth are ignored.
void RGBA_Color::set(const char* text, int a) {
  if (!text) return;
  if (*text == '#') ++text;
  const size_t n = std::strlen(text);
  if (n == 3) {
    // One digit per channel scales by 16: "F" gives 0xF0.
    red = static_cast<uint8_t>(hex_value(text[0]) * 16);
    green = static_cast<uint8_t>(hex_value(text[1]) * 16);
    blue = static_cast<uint8_t>(hex_value(text[2]) * 16);
    alpha = static_cast<uint8_t>(a);
    return;
  }
  if (n < 6) return;
  red = hex_pair(text);
  green = hex_pair(text + 2);
  blue = hex_pair(text + 4);
  alpha = n >= 8 ? hex_pair(text + 6) : static_cast<uint8_t>(a);
}

void RGBA_Color::set_float(float r, float g, float b, float a) {
  red = unit_to_byte(r);
  green = unit_to_byte(g);
  blue = unit_to_byte(b);
  alpha = unit_to_byte(a);
}

void RGBA_Color::set_color(uint32_t rgba) {
  red = static_cast<uint8_t>(rgba >> 24);
  green = static_cast<uint8_t>((rgba >> 16) & 255);
  blue = static_cast<uint8_t>((rgba >> 8) & 255);
}

void RGBA_Color::set_color(int r, int g, int b) {
  red = static_cast<uint8_t>(r);
  green = static_cast<uint8_t>(g);
  blue = static_cast<uint8_t>(b);
}

// Each channel is widened to unsigned before the shift, since a red of 128 or more would reach the
// sign bit of an int. Such colours come out negative.
int32_t RGBA_Color::toInt() const {
  return static_cast<int32_t>(static_cast<uint32_t>(red) << 24 |
                              static_cast<uint32_t>(green) << 16 |
                              static_cast<uint32_t>(blue) << 8 | alpha);
}

uint32_t RGBA_Color::get_color_as_int_gl_fixed() const {
  return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(blue) << 16 |
         static_cast<uint32_t>(green) << 8 | red;
}

uint32_t RGBA_Color::get_color_as_int_d3d() const {
  return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
         static_cast<uint32_t>(green) << 8 | blue;
}

// Red 255, green 128, blue 0, alpha 255 gives 0xF800 | 0x0400 | 0 | 1 = 0xFC01.
uint16_t RGBA_Color::get_color_as_RGB5_A1() const {
  return static_cast<uint16_t>((red & 0xF8) << 8 | (green & 0xF8) << 3 | ((blue >> 2) & 0x3E) |
                               (alpha != 0 ? 1 : 0));
}

uint16_t RGBA_Color::get_color_as_R5G6B5() const {
  return static_cast<uint16_t>((red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3);
}

std::string RGBA_Color::get_rgb_hexcolor() const {
  std::string out = "#";
  append_hex(out, red);
  append_hex(out, green);
  append_hex(out, blue);
  return out;
}

std::string RGBA_Color::get_rgba_hexcolor() const {
  std::string out = get_rgb_hexcolor();
  append_hex(out, alpha);
  return out;
}

std::string RGBA_Color::get_hexcode(bool with_alpha) const {
  return with_alpha ? get_rgba_hexcolor() : get_rgb_hexcolor();
}

float RGBA_Color::get_luminance() const {
  return (0.299f * red + 0.587f * green + 0.114f * blue) / 255.0f;
}

RGBA_Color RGBA_Color::scale(float f) const {
  RGBA_Color out;
  out.red = scaled_up(red, f);
  out.green = scaled_up(green, f);
  out.blue = scaled_up(blue, f);
  out.alpha = scaled_up(alpha, f);
  return out;
}

// Wraps where scale stops: 200 × 2 = 400 is stored as 144.
RGBA_Color RGBA_Color::operator*=(float f) {
  red = low_byte(static_cast<double>(red) * f);
  green = low_byte(static_cast<double>(green) * f);
  blue = low_byte(static_cast<double>(blue) * f);
  alpha = low_byte(static_cast<double>(alpha) * f);
  return *this;
}

// Division by zero yields infinity or not a number, and low_byte turns both into 0.
RGBA_Color RGBA_Color::operator/(float f) const {
  RGBA_Color out;
  out.red = low_byte(static_cast<double>(red) / f);
  out.green = low_byte(static_cast<double>(green) / f);
  out.blue = low_byte(static_cast<double>(blue) / f);
  out.alpha = low_byte(static_cast<double>(alpha) / f);
  return out;
}

RGBA_Color RGBA_Color::lerp(const RGBA_Color& other, float t) const {
  // The first argument is the end at t = 0, so `other` goes first: from 100 to 200 at t = 0.25
  // gives 75 + 50 = 125.
  auto mix = [t](uint8_t from, uint8_t to) {
    return low_byte(static_cast<double>(from) * (1.0 - t) + static_cast<double>(to) * t);
  };
  RGBA_Color out;
  out.red = mix(other.red, red);
  out.green = mix(other.green, green);
  out.blue = mix(other.blue, blue);
  out.alpha = mix(other.alpha, alpha);
  return out;
}

RGBA_Color RGBA_Color::add_saturate(const RGBA_Color& a, const RGBA_Color& b) {
  // The sum is an int, so 200 + 100 reaches 300 before the limit cuts it to 255.
  auto add = [](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::min(255, x + y)); };
  RGBA_Color out;
  out.red = add(a.red, b.red);
  out.green = add(a.green, b.green);
  out.blue = add(a.blue, b.blue);
  out.alpha = add(a.alpha, b.alpha);
  return out;
}

RGBA_Color RGBA_Color::modulate(const RGBA_Color& a, const RGBA_Color& b) {
  // In integers, so that 255 × 128 / 255 is exactly 128.
  auto mul = [](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x * y / 255); };
  RGBA_Color out;
  out.red = mul(a.red, b.red);
  out.green = mul(a.green, b.green);
  out.blue = mul(a.blue, b.blue);
  out.alpha = mul(a.alpha, b.alpha);
  return out;
}

std::ostream& operator<<(std::ostream& out, const RGBA_Color& color) {
  // The casts print numbers; a uint8_t would be written as a character.
  return out << 'R' << static_cast<int>(color.red) << " G" << static_cast<int>(color.green) << " B"
             << static_cast<int>(color.blue) << " A" << static_cast<int>(color.alpha);
}
