#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_engine/platform/desktop/system_services.h"

// Input: a URL (up to its first NUL byte). An accepted URL must be http or
// https with no control character.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  url = url.substr(0, url.find('\0'));
  if (!is_openable_url(url.c_str())) return 0;
  std::string head = url.substr(0, 8);
  for (char& c : head) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (head.rfind("http://", 0) != 0 && head.rfind("https://", 0) != 0) std::abort();
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) std::abort();
  }
  return 0;
}
