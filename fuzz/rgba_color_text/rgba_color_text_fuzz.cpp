#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"

// Input: a colour text from a script, an XML file or a resource. Whatever it
// holds, the colour parsed must print as hexadecimal that parses back to it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = size ? std::string(reinterpret_cast<const char*>(data), size) : "";
  RGBA_Color color(1, 2, 3, 4);
  color.set(text, 200);
  RGBA_Color again;
  again.set(color.get_rgba_hexcolor());
  if (!(again == color)) std::abort();
  RGBA_Color rgb(9, 9, 9, 9);
  rgb.set(color.get_rgb_hexcolor(), color.alpha);
  if (!(rgb == color)) std::abort();
  return 0;
}
