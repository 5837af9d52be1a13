#pragma once

#include <cstdint>

// Key codes are SDL 1.2 key symbol values; 233 of them have names.
constexpr int32_t KEY_NAME_COUNT = 233;

// The name of a code, or null for a code without one.
const char* get_key_name(int32_t code);
// The code of a name; 0 for an unknown name, "" or null.
int32_t get_key_code(const char* name);
