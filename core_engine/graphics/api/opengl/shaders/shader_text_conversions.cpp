/*
 * Wraps the C number parsers and converts case byte by byte on a copy, leaving the caller's text
 * alone.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_text_conversions.h"

#include <cstdlib>
#include <limits>

int32_t shader_text_to_int(const std::string& text) {
  long value = std::strtol(text.c_str(), nullptr, 10);
  // Where long has 64 bits, "3000000000" parses whole and is cut to 2147483647 here; the cast
  // below then only sees values that fit.
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

float shader_text_to_float(const std::string& text) {
  // strtof, not strtod: narrowing a huge double to float is undefined.
  return std::strtof(text.c_str(), nullptr);
}

std::string shader_text_to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Plain range tests keep the result independent of the C locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string shader_text_to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}
