#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core_engine/gui/widgets/key_names.h"

// Input: a key name from a script or an XML file. A name that gives a code
// must be that code's name; the first four bytes, read as a code, must give
// no name or a name that leads back to the code.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int32_t code = get_key_code(text.c_str());
  if (code != 0) {
    const char* name = get_key_name(code);
    if (name == nullptr || std::strcmp(name, text.c_str()) != 0) std::abort();
  }
  int32_t raw = 0;
  if (size > 0) std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
  if (const char* name = get_key_name(raw)) {
    if (get_key_code(name) != raw && raw != 0) std::abort();
  }
  return 0;
}
