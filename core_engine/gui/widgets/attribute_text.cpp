/*
 * Turns attribute texts into numbers, paddings and colours without throwing on malformed numbers.
 * The two number readers skip blanks and one plus sign, then let from_chars take the longest valid
 * start, independent of the locale. read_padding finds each number's extent itself and passes it
 * to read_int, while read_colors only cuts fields and leaves their meaning to RGBA_Color.
 */
#include "core_engine/gui/widgets/attribute_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace AttributeText {

namespace {

// Where the number starts: after leading blanks, as the C readers skip them.
const char* skip_blanks(const char* p, const char* end) {
  while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace

// "12abc" gives 12, and "abc" or "+-5" give 0, all with true; "3000000000" gives false.
bool read_int(const std::string& text, int32_t& out) {
  const char* end = text.data() + text.size();
  const char* p = skip_blanks(text.data(), end);
  // from_chars takes no plus sign.
  if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-' && *(p + 1) != '+') ++p;
  int32_t value = 0;
  const auto [stop, error] = std::from_chars(p, end, value);
  if (error == std::errc::result_out_of_range) return false;
  out = error == std::errc() ? value : 0;
  return true;
}

bool read_real(const std::string& text, float& out) {
  const char* end = text.data() + text.size();
  const char* p = skip_blanks(text.data(), end);
  if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-' && *(p + 1) != '+') ++p;
  double value = 0.0;
  const auto [stop, error] = std::from_chars(p, end, value);
  if (error == std::errc::result_out_of_range) return false;
  if (error != std::errc()) value = 0.0;
  // from_chars accepts "inf" and "nan", and "1e39" fits a double but no float. Converting such a
  // value to float would be undefined, so the test comes before the cast.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
  out = static_cast<float>(value);
  return true;
}

// "4px 6px" answers 2, and so does "4px 6", as the last unit is checked only after counting. "4 6"
// stores 4 and answers 1, because the unit after the first number is missing.
int read_padding(const std::string& value, int32_t& first, int32_t& second) {
  size_t pos = 0;
  int read = 0;
  int32_t* outs[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    while (pos < value.size() && std::isspace(static_cast<unsigned char>(value[pos]))) ++pos;
    size_t end = pos;
    if (end < value.size() && (value[end] == '-' || value[end] == '+')) ++end;
    const size_t digits = end;
    while (end < value.size() && std::isdigit(static_cast<unsigned char>(value[end]))) ++end;
    // No digits, including a lone sign, ends the reading and leaves the remaining outputs
    // untouched.
    if (end == digits) return read;
    if (!read_int(value.substr(pos, end - pos), *outs[i])) return read;
    ++read;
    // end is at most the text's size, so compare does not throw; a text that stops early just
    // differs from "px".
    if (value.compare(end, 2, "px") != 0) return read;
    pos = end + 2;
  }
  return read;
}

std::string read_colors(const std::string& value, RGBA_Color& first, RGBA_Color& second) {
  static constexpr size_t kLimits[] = {11, 11, 3};
  std::string fields[3];
  size_t pos = 0;
  for (size_t i = 0; i < 3 && pos < value.size(); ++i) {
    const size_t start = pos;
    while (pos < value.size() && value[pos] != ',' && pos - start < kLimits[i]) ++pos;
    // Without commas, "abcdefghijklmn" gives "abcdefghijk" as the first field; the 'l' is dropped
    // and "mn" becomes the second.
    fields[i] = value.substr(start, pos - start);
    // The comma, or the first character past the limit.
    if (pos < value.size()) ++pos;
  }
  // Fields the text never reached are still empty, so a value with one colour leaves the second as
  // it was.
  if (!fields[0].empty()) first.set(fields[0], 255);
  if (!fields[1].empty()) second.set(fields[1], 255);
  return fields[2];
}

}  // namespace AttributeText
