#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"

// Readers for attribute values of XML GUI descriptions, shared by the
// widget classes' configure versions. The values are outside input.
namespace AttributeText {

// A leading integer as atoi reads it (blanks, a sign, digits; a text without
// one reads 0). False, with `out` untouched, when the number does not fit
// 32 bits.
bool read_int(const std::string& text, int32_t& out);

// A leading real number (0 when there is none). False, with `out` untouched,
// when it is not finite or does not fit a float.
bool read_real(const std::string& text, float& out);

// "%dpx %dpx": reads up to two integers, each followed by "px" before the
// next; answers how many were read (a number that does not fit 32 bits ends
// the reading).
int read_padding(const std::string& value, int32_t& first, int32_t& second);

// Up to three comma-separated fields: a first colour (11 characters at
// most), a second colour (11) and a direction (3). A non-empty colour field
// is read into its colour with alpha 255 unless it carries one; an empty one
// leaves the colour. A field cut at its limit drops the character after it,
// as a comma would be. Answers the direction text.
std::string read_colors(const std::string& value, RGBA_Color& first, RGBA_Color& second);

}  // namespace AttributeText
