/*
 * Splits the input at its first NUL, builds a regex from the front part and runs one match on the
 * rest, ignoring the result.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "core_engine/misc/utilities/regex.h"

// Input: pattern, a NUL byte, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find('\0');
  std::string pattern = all.substr(0, cut);
  // Without a NUL the whole input is the pattern. The check is needed because npos + 1 wraps to 0,
  // which would make the text a copy of the pattern.
  std::string text = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  regex r(pattern.c_str());
  r.match(text.c_str());
  return 0;
}
