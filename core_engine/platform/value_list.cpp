/*
 * Turns lists of values into quoted, braced text and parses such text back into ints or floats.
 * The writers share join and differ only in how one element is formatted. The parsers share
 * pieces, which cuts the braced part at its commas, and then convert each piece, so the quotes
 * outside the braces do not matter.
 */
#include "core_engine/platform/value_list.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {
template <typename T, typename Format>
std::string join(const std::vector<T>& values, Format format) {
  std::string text = "'{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text += ", ";
    text += format(values[i]);
  }
  return text + "}'";
}

std::string printf_text(const char* format, double value) {
  // The longest "%f" text of a finite double has 317 characters: a sign, 309 digits, the point and
  // 6 decimals.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The pieces between the first "{" and the next "}", spaces removed.
std::vector<std::string> pieces(std::string& text) {
  // Happens before the search for "{", so the caller's text loses its spaces even when nothing is
  // parsed; "{1 2}" becomes "{12}".
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  std::vector<std::string> out;
  size_t open = text.find('{');
  if (open == std::string::npos) return out;
  // Without a "}" the list runs to the end of the text.
  size_t close = text.find('}', open + 1);
  std::string inner =
      text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  // "{}" yields no pieces, while "{1,}" yields "1" and an empty piece, which converts to 0.
  if (inner.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = inner.find(',', start);
    out.push_back(
        inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}
}  // namespace

std::string value_list_to_string(const std::vector<float>& values) {
  return join(values, [](float v) { return printf_text("%f", v); });
}

std::string value_list_to_string(const std::vector<double>& values) {
  return join(values, [](double v) { return printf_text("%f", v); });
}

std::string value_list_to_string(const std::vector<int>& values) {
  return join(values, [](int v) { return std::to_string(v); });
}

std::string value_list_to_string(const std::vector<bool>& values) {
  return join(values, [](bool v) { return std::string(v ? "true" : "false"); });
}

void parse_int_list(std::string& text, std::vector<int>& out) {
  // strtol saturates where atoi's overflow is undefined.
  for (const std::string& piece : pieces(text)) {
    long v = std::strtol(piece.c_str(), nullptr, 10);
    // A long may be wider than an int: 3000000000 becomes 2147483647.
    out.push_back(static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX)));
  }
}

void parse_float_list(std::string& text, std::vector<float>& out) {
  for (const std::string& piece : pieces(text)) {
    out.push_back(static_cast<float>(std::atof(piece.c_str())));
  }
}
