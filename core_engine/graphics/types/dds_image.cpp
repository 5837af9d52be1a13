/*
 * Collects the levels of a DDS file and joins them behind the header. `add_level` is called once
 * per level in file order and either borrows the caller's bytes or keeps a converted copy.
 * `encode` then gathers everything into one buffer, which `get_data` and `get_size` expose until
 * `clear`.
 */
#include "core_engine/graphics/types/dds_image.h"

#include <cstring>
#include <utility>

void DDSImage::add_level(int32_t size, const uint8_t* bytes, int conversion, int bytes_per_pixel) {
  Level level;
  level.size = size > 0 && bytes ? size : 0;
  level.bytes = bytes;
  if (conversion != AS_IS && level.size > 0) {
    level.copy.assign(bytes, bytes + level.size);
    uint8_t* p = level.copy.data();
    const size_t step = bytes_per_pixel > 0 ? static_cast<size_t>(bytes_per_pixel) : 0;
    const size_t pixels = step ? static_cast<size_t>(level.size) / step : 0;
    for (size_t i = 0; i < pixels; ++i, p += step) {
      if (conversion == SWAP && step == 2) {
        uint16_t w;
        std::memcpy(&w, p, 2);
        // Rotates right by one, moving bit 0 to the top: 0xF801 becomes 0xFC00.
        w = static_cast<uint16_t>((w >> 1) | (w & 1) << 15);
        std::memcpy(p, &w, 2);
      } else if (conversion == SWAP && step == 3) {
        std::swap(p[0], p[2]);
      } else if (conversion == ROTATE && step == 4) {
        const uint8_t first = p[0];
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        p[3] = first;
      }
    }
    level.bytes = level.copy.data();
  }
  // Moving the level keeps the heap block of `copy`, so `bytes` still points at it.
  levels.push_back(std::move(level));
}

bool DDSImage::encode() {
  uint64_t total = HEADER_BYTES;
  for (const Level& level : levels) total += static_cast<uint64_t>(level.size);
  // `get_size` reports the length in 32 bits.
  if (total > UINT32_MAX) return false;
  encoded.clear();
  encoded.reserve(total);
  encoded.insert(encoded.end(), header.begin(), header.end());
  for (const Level& level : levels) {
    if (level.size > 0) encoded.insert(encoded.end(), level.bytes, level.bytes + level.size);
  }
  return true;
}

void DDSImage::clear() {
  levels.clear();
  levels.shrink_to_fit();
  encoded.clear();
  encoded.shrink_to_fit();
}
