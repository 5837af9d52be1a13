#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/graphics/readers/image.h"

// Input: any bytes, kept as an image. Detection must agree with the static
// test, and a decoded texture must not repeat at its edges. The cap keeps
// each run small.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kCap = 1 << 20;
  Image image(data, size);
  if (image.get_format() != Image::detect_format(data, size)) std::abort();
  if (image.get_data().size != size) std::abort();
  CSPTexture t = image.create_texture(1, kCap);
  if (t) {
    if (t->get_wrap_s() != 1 || t->get_wrap_t() != 1) std::abort();
    uint32_t w = 0, h = 0;
    image.get_size(w, h);
    if (t->get_width() != w || t->get_height() != h) std::abort();
  }
  CSPBitMap b = image.create_bitmap(4, kCap);
  if (b && image.get_format() != IMAGE_FORMAT_JPEG) std::abort();
  return 0;
}
