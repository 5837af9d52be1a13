#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "games/orvane_online/lib/common/common_helpers.h"

// Input: a pattern, a NUL byte, then the name; without a NUL byte the whole
// input is the name, checked by the built-in rules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string pattern = cut == std::string::npos ? std::string() : all.substr(0, cut);
  const std::string name = cut == std::string::npos ? all : all.substr(cut + 1);
  is_valid_character_name(name, pattern);
  const bool valid = is_valid_character_name(name, "");
  const std::string corrected = corrected_character_name(name);
  // Correction keeps the length and the first byte, and never makes a valid
  // name invalid.
  if (corrected.size() != name.size()) std::abort();
  if (!name.empty() && corrected[0] != name[0]) std::abort();
  if (valid && !is_valid_character_name(corrected, "")) std::abort();
  return 0;
}
