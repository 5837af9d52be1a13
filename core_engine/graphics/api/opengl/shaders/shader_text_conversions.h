#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Number and case conversions of shader-file texts, with C's reading rules:
// leading white space is skipped, text after the number is ignored and no
// number gives 0.

// A decimal integer; out-of-range values are clamped to the int32 range.
int32_t shader_text_to_int(const std::string& text);
// A floating-point number; out-of-range values become infinities.
float shader_text_to_float(const std::string& text);
// ASCII letters to lower case; other bytes unchanged.
std::string shader_text_to_lower(std::string_view text);
// ASCII letters to upper case; other bytes unchanged.
std::string shader_text_to_upper(std::string_view text);
