#pragma once

#include <cstdint>
#include <string>

// The game's shared helpers for scripts.

double to_degrees(double radians);
// The value with `decimals` digits after the point (truncated toward zero
// and held to 0 to 17), at most 63 characters.
std::string double_to_str(double value, double decimals);
// A roll against a chance in percent: false for 0 or less, true for 100 or
// more, else true for about `chance` in 100 draws of the C library's rand.
bool random_chance(double chance);

// Bits count from 0 for the least significant, modulo 32.
int32_t set_bit_on(int32_t value, int32_t bit);
int32_t set_bit_off(int32_t value, int32_t bit);
// The value masked with the bit: 0 or the bit's weight.
int32_t get_bit(int32_t value, int32_t bit);

// With a pattern, whether the name matches it (the core's regex, basic
// syntax; a pattern it refuses matches nothing). Without one, the name
// rules: 2 to 20 bytes; an uppercase letter after the first byte only right
// after a space, an apostrophe or a hyphen; no space at the end; no two
// spaces in a row. Only A to Z count as uppercase.
bool is_valid_character_name(const std::string& name, const std::string& pattern);
// The name with every uppercase letter after the first byte that does not
// follow a space, an apostrophe or a hyphen turned to lowercase.
std::string corrected_character_name(const std::string& name);
