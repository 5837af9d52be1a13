/*
 * Plain byte-string helpers that trim, split, take paths apart, show numbers and escape bytes.
 * They share no state; results come back as new strings, except in split_string and
 * unescape_bytes, which fill a vector the caller passes. The path helpers build on each other: a
 * display name starts from the base name, which starts from the file name.
 */
#include "core_engine/misc/logging/text_functions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {
bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

std::string trim(const std::string& s) {
  size_t b = 0;
  // b and e bound the half-open range to keep. Both scans stop when they meet, so text that is all
  // white gives an empty string.
  size_t e = s.size();
  while (b < e && is_white(s[b])) ++b;
  while (e > b && is_white(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string trim_left(const std::string& s, char c) {
  size_t b = s.find_first_not_of(c);
  return b == std::string::npos ? std::string() : s.substr(b);
}

std::string trim_right(const std::string& s, char c) {
  size_t e = s.find_last_not_of(c);
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string replace_char(const std::string& s, char from, char to) {
  std::string r = s;
  std::replace(r.begin(), r.end(), from, to);
  return r;
}

bool split_string(const std::string& text, std::vector<std::string>& pieces,
                  const std::string& delimiters) {
  // Cleared before text is read, so text must not be an element of pieces.
  pieces.clear();
  std::string delims = delimiters + ' ';
  std::vector<size_t> starts;
  starts.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (delims.find(text[i]) != std::string::npos) starts.push_back(i + 1);
  }
  // This end mark acts as a delimiter just past the text, so the last piece is cut like the
  // others. For "a, b" split at ",", starts holds 0, 2, 3, 5: "a", an empty piece that is dropped,
  // then "b".
  starts.push_back(text.size() + 1);
  // Positions are collected in text order already, so no sort is needed.
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    size_t p = starts[i];
    size_t q = starts[i + 1];
    if (q > p + 1) pieces.push_back(text.substr(p, q - p - 1));
  }
  return true;
}

std::string get_file_extension(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = path.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string get_file_name(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string get_file_base_name(const std::string& path) {
  std::string name = get_file_name(path);
  size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".profile" stays whole, while "a.tar.gz" gives
  // "a.tar".
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string get_display_name(const std::string& path) {
  std::string name = replace_char(get_file_base_name(path), '_', ' ');
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::string normalize_path(const std::string& path) {
  std::string r = path;
  for (char& c : r) {
    c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return r;
}

std::string format_number(double value) {
  if (std::isnan(value)) return "nan";
  // Infinity must leave here: infinity minus its own integer part would be NaN below.
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  double magnitude = std::fabs(value);
  double integer = std::trunc(magnitude);
  double fraction = magnitude - integer;
  std::string decimals;
  if (fraction != 0.0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", fraction);
    // A fraction of .995 or more rounds to "1.00": carry it into the integer
    // part instead of showing 1.999 as "1.00".
    if (buf[0] == '1') integer += 1.0;
    decimals = std::string(".") + (buf + 2);
  }
  // "%.0f" of an integral double prints its exact digits, whatever its size.
  char digits_buf[400];
  std::snprintf(digits_buf, sizeof digits_buf, "%.0f", integer);
  std::string digits = digits_buf;
  std::string grouped;
  // The first group takes the leftover digits, one for "1234", so 1234.5 gives "1,234.50". A digit
  // count divisible by three starts with a full group, or the text would begin with a separator.
  size_t lead = digits.size() % 3;
  if (lead == 0) lead = 3;
  grouped = digits.substr(0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) {
    grouped += kNumberGroupSeparator;
    grouped += digits.substr(i, 3);
  }
  std::string result = value < 0 ? "-" : "";
  return result + grouped + decimals;
}

std::string escape_bytes(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2 + 1);
  for (char ch : bytes) {
    auto s = static_cast<signed char>(ch);
    if (ch == '\\') {
      out += "\\\\\\\\";
    } else if (ch == '\'') {
      out += "''";
    } else if (s < 32 || s == 127) {
      // s is signed, so bytes from 128 up are negative and land here with the control characters.
      // The unsigned copy yields the octal digits: 233 becomes \351.
      auto u = static_cast<unsigned char>(ch);
      out += '\\';
      out += static_cast<char>('0' + ((u >> 6) & 7));
      out += static_cast<char>('0' + ((u >> 3) & 7));
      out += static_cast<char>('0' + (u & 7));
    } else {
      out += ch;
    }
  }
  return out;
}

void unescape_bytes(const std::string& text, std::vector<unsigned char>& bytes) {
  // Decoded bytes are appended; what the vector already holds stays.
  bytes.reserve(bytes.size() + text.size());
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c != '\\') {
      bytes.push_back(static_cast<unsigned char>(c));
      ++i;
    } else if (i + 1 < n && (text[i + 1] == '\'' || text[i + 1] == '\\')) {
      bytes.push_back(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else if (i + 3 < n && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
      int v = 64 * (text[i + 1] - '0') + 8 * (text[i + 2] - '0') + (text[i + 3] - '0');
      // Three octal digits reach 511, so the mask keeps the low eight bits: \101 gives 65, \777
      // gives 255.
      bytes.push_back(static_cast<unsigned char>(v & 0xFF));
      i += 4;
    } else {
      // Not an escape: keep the backslash as it stands, never read past the end.
      bytes.push_back('\\');
      ++i;
    }
  }
}
