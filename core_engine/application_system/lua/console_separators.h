#pragma once

#include <array>
#include <string_view>

// The word separators of console commands and completion, as a byte table so
// that any input byte is looked up safely. The space separates words without
// being one of them.
class ConsoleSeparators {
 public:
  static constexpr std::string_view kCharacters = "=+-*\\/&^%$#@!~`':;<>()[]{},|";

  constexpr ConsoleSeparators() {
    for (char c : kCharacters) table[static_cast<unsigned char>(c)] = true;
  }

  constexpr bool contains(char c) const { return table[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> table{};
};
