#pragma once

#include <cstdint>
#include <string>

// The code of a key name for scripts, which get the name back as a second
// result; 0 for a name without a code ("" for nil).
int32_t get_key_code(std::string& name);
