#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/graphics/readers/png_read.h"

// Input: a PNG file. A decoded texture must hold exactly its pixels within
// the cap; anything else gives null. The cap keeps each run small.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kCap = 1 << 20;
  png_get_size(data, size);
  CSPTexture t = png_read_memory(data, size, kCap);
  if (!t) return 0;
  uint64_t bytes_per_pixel = 0;
  switch (t->get_format()) {
    case TF_LUMINANCE:
      bytes_per_pixel = 1;
      break;
    case TF_LUMINANCE_ALPHA:
      bytes_per_pixel = 2;
      break;
    case TF_RGB:
      bytes_per_pixel = 3;
      break;
    case TF_RGBA:
      bytes_per_pixel = 4;
      break;
    default:
      std::abort();
  }
  const uint64_t expected = uint64_t{t->get_width()} * t->get_height() * bytes_per_pixel;
  if (t->get_mip_size(-1) != expected || expected == 0) std::abort();
  if (uint64_t{t->get_width()} * t->get_height() > kCap) std::abort();
  volatile uint8_t last = t->get_mip_data(-1)[expected - 1];
  (void)last;
  return 0;
}
