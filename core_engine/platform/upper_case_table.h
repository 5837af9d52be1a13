#pragma once

#include <array>

namespace upper_case_detail {
constexpr std::array<unsigned char, 256> make_table() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
  }
  return table;
}
}  // namespace upper_case_detail

// Entry i is the upper-case form of byte i in the C locale (the program's
// locale at start-up). A constant, so it is ready before any static
// object's constructor runs; users may keep upper_case_table.data().
inline constexpr std::array<unsigned char, 256> upper_case_table = upper_case_detail::make_table();
