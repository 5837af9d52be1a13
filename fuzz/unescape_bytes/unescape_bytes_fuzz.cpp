/*
 * Feeds the input to the unescaper raw, then through the escaper and back; results are not
 * compared, so a crash or sanitizer report is what fails a run.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/misc/logging/text_functions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<unsigned char> bytes;
  unescape_bytes(text, bytes);
  std::string escaped = escape_bytes(text);
  std::vector<unsigned char> back;
  unescape_bytes(escaped, back);
  return 0;
}
