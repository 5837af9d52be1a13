/*
 * Splits the input into lines, loads them as an XPM picture and decodes it in formats 0 to 2; once
 * the picture has loaded, a refused format aborts.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_engine/misc/filereaders/xpm_reader.h"

// Input: the XPM lines separated by line feeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> text(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      text.emplace_back();
    } else {
      text.back() += static_cast<char>(data[i]);
    }
  }
  // Collected only after the last line is complete, since growing text could move the strings
  // these pointers lead into.
  std::vector<const char*> lines;
  for (const auto& s : text) lines.push_back(s.c_str());

  XPMReader reader;
  if (!reader.load(lines.data(), lines.size())) return 0;
  for (int format = 0; format <= 2; ++format) {
    std::vector<uint8_t> buffer(reader.get_data_size(format));
    if (!reader.load(buffer.data(), format)) std::abort();
    if (!reader.decode(format)) std::abort();
  }
  return 0;
}
