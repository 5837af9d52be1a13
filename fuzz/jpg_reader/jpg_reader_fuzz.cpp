#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/graphics/readers/jpg_read.h"

// Input: a JPEG file, decoded into a texture at full size and into a bitmap
// at half size. Each result must hold exactly its blue, green, red pixels
// within the cap. The cap keeps each run small.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kCap = 1 << 20;
  const auto [width, height] = jpg_get_size(data, size);
  CSPTexture t = jpg_read_memory(data, size, 1, kCap);
  if (t) {
    const uint64_t expected = uint64_t{t->get_width()} * t->get_height() * 3;
    if (t->get_format() != TF_BGR || t->get_mip_size(-1) != expected || expected == 0) std::abort();
    if (t->get_width() != width || t->get_height() != height) std::abort();
    volatile uint8_t last = t->get_mip_data(-1)[expected - 1];
    (void)last;
  }
  CSPBitMap b = jpg_read_memory_bitmap(data, size, 2, kCap);
  if (b) {
    const uint64_t expected = uint64_t(b->get_width()) * uint64_t(b->get_height()) * 3;
    if (b->get_format() != BITMAP_RGB8 || uint64_t(b->get_data_size()) != expected) std::abort();
    if (uint64_t(b->get_width()) * 2 < width || uint64_t(b->get_height()) * 2 < height)
      std::abort();
    if (expected != 0) {
      volatile uint8_t last = b->get_pixels()[expected - 1];
      (void)last;
    }
  }
  return 0;
}
