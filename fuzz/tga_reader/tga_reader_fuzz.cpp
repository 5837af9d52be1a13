#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/graphics/readers/tga_file.h"

// Input: a TGA file. A picture read must hold exactly its pixels; anything
// else gives null. The cap keeps each run small.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kCap = 1 << 20;
  CSPTexture t = tga_read_memory(data, size, kCap);
  if (!t) return 0;
  const uint64_t bytes_per_pixel = t->get_format() == TF_RGB ? 3 : 4;
  const uint64_t expected = uint64_t{t->get_width()} * t->get_height() * bytes_per_pixel;
  if (t->get_mip_size(-1) != expected || expected == 0) std::abort();
  if (uint64_t{t->get_width()} * t->get_height() > kCap) std::abort();
  const uint8_t* p = t->get_mip_data(-1);
  volatile uint8_t last = p[expected - 1];
  (void)last;
  return 0;
}
