#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core_engine/graphics/types/texture.h"

namespace {

// Reads every byte a frame points at, so that ASan sees a view past the block.
uint32_t touch(const Texture& t) {
  uint32_t sum = 0;
  for (uint32_t f = 0; f < t.get_frame_count(); ++f) {
    for (int level = -1; level < static_cast<int>(t.get_mip_count(f)); ++level) {
      const uint8_t* p = t.get_mip_data(level, f);
      const uint32_t size = t.get_mip_size(level, f);
      for (uint32_t i = 0; p && i < size; ++i) sum += p[i];
    }
  }
  return sum;
}

}  // namespace

// Input: a control byte (low 3 bits: frames before, next 3: the frame made,
// top 2: bytes of padding before the image), then a DDS image from a TEXTURE
// resource. A refused image must be left to the caller; an accepted one must
// lie inside the block, copy, and be freed exactly once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 24)) return 0;
  const uint32_t frames = 1 + (data[0] & 7);
  const uint32_t frame = (data[0] >> 3) & 7;
  const uint32_t offset = data[0] >> 6;
  const auto image_size = static_cast<uint32_t>(size - 1);
  auto* block = static_cast<uint8_t*>(std::malloc(offset + image_size + 1));
  std::memset(block, 0, offset);
  std::memcpy(block + offset, data + 1, image_size);

  auto texture = CSPTexture::adopt(std::make_unique<Texture>().release());
  texture->set_frame_count(frames);
  texture->set_frame_data(TF_RGB, 1, static_cast<uint8_t*>(std::malloc(12)), 12, true, 0);
  if (!texture->set_frame(block, image_size, offset, frame, true)) {
    std::free(block);
    return 0;
  }
  volatile uint32_t sum = touch(*texture);
  auto copy = CSPTexture::adopt(std::make_unique<Texture>().release());
  copy->copy_from(*texture);
  if (!copy->compare(*texture)) std::abort();
  copy->append_frames(*texture);
  sum = sum + touch(*copy);
  texture->free_data();
  texture->free_mip_data();
  (void)sum;
  return 0;
}
