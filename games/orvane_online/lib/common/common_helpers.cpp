/*
 * Gives scripts number formatting, a percent roll, bit operations and character name rules. The
 * three bit functions share one mask, so they agree on which bit a number means. The name check
 * and the name correction share their tests for capitals and word starts, so a corrected name
 * passes the built-in capital rule but may still fail on length or spaces.
 */
#include "games/orvane_online/lib/common/common_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "core_engine/misc/utilities/regex.h"

namespace {

constexpr int kMaxDecimals = 17;
constexpr size_t kMinNameLength = 2;
constexpr size_t kMaxNameLength = 20;

// The C library's classification in the "C" locale, whatever the
// program's locale.
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

bool starts_word(char c) {
  return c == ' ' || c == '\'' || c == '-';
}

// The mask keeps the shift below 32 and the unsigned type lets it reach the top bit: bit 33 gives
// 2, and bit -1 gives bit 31.
uint32_t bit_mask(int32_t bit) {
  return 1u << (static_cast<uint32_t>(bit) & 31u);
}

}  // namespace

double to_degrees(double radians) {
  return radians * 180.0 / std::numbers::pi;
}

std::string double_to_str(double value, double decimals) {
  // Truncated toward zero; below 0 (and NaN) is 0.
  int count = 0;
  // Compared before the cast, since converting a double outside the range of int is undefined:
  // 1e12 gives 17 and 2.9 gives 2.
  if (decimals >= kMaxDecimals) {
    count = kMaxDecimals;
  } else if (decimals >= 1) {
    count = static_cast<int>(decimals);
  }
  char text[64];
  const int written = std::snprintf(text, sizeof text, "%.*f", count, value);
  return written < 0 ? std::string() : std::string(text);
}

bool random_chance(double chance) {
  // Written as a negation so that NaN fails too; this path leaves the rand sequence untouched.
  if (!(chance > 0)) return false;
  // The draw scaled to [0, 100), so that a chance of 100 always wins.
  const double draw = std::rand() / (static_cast<double>(RAND_MAX) + 1.0) * 100.0;
  return chance > draw;
}

int32_t set_bit_on(int32_t value, int32_t bit) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) | bit_mask(bit));
}

int32_t set_bit_off(int32_t value, int32_t bit) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) & ~bit_mask(bit));
}

// For bit 31 the result is negative, so compare it with 0 instead of testing for a positive value.
int32_t get_bit(int32_t value, int32_t bit) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) & bit_mask(bit));
}

bool is_valid_character_name(const std::string& name, const std::string& pattern) {
  // A pattern replaces the built-in rules entirely, including the length limits.
  if (!pattern.empty()) {
    regex compiled(pattern.c_str());
    return compiled.match(name.c_str());
  }
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i > 0 && is_upper(c) && !starts_word(name[i - 1])) return false;
    if (c == ' ' && (i + 1 == name.size() || name[i + 1] == ' ')) return false;
  }
  return true;
}

std::string corrected_character_name(const std::string& name) {
  std::string corrected = name;
  // Starts at 1 to keep the first byte as it is: "heRO-Bane" becomes "hero-Bane".
  for (size_t i = 1; i < corrected.size(); ++i) {
    if (is_upper(corrected[i]) && !starts_word(corrected[i - 1])) {
      corrected[i] = static_cast<char>(corrected[i] - 'A' + 'a');
    }
  }
  return corrected;
}
