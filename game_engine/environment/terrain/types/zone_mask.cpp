/*
 * Packs the cells of a zone into bits; loading replaces the whole bit array and recounts it, so
 * the count and the bits agree.
 */
#include "game_engine/environment/terrain/types/zone_mask.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Terrain {

ZoneMask::ZoneMask(int32_t width, int32_t depth)
    : width_(std::max(width, 0)), depth_(std::max(depth, 0)) {
  bits_.assign(static_cast<size_t>((cell_count() + 7) / 8), 0);
}

bool ZoneMask::get(int32_t x, int32_t z) const {
  if (x < 0 || z < 0 || x >= width_ || z >= depth_) return false;
  // With width 10, cell (3, 1) is number 13: byte 1, bit 5.
  const int64_t cell = int64_t{z} * width_ + x;
  return (bits_[static_cast<size_t>(cell / 8)] >> (cell % 8)) & 1;
}

int32_t ZoneMask::get_byte_size() const {
  return static_cast<int32_t>(cell_count() / 8);
}

void ZoneMask::set_from_bytes(std::span<const uint8_t> bytes) {
  const size_t taken = std::min(bytes.size(), bits_.size());
  if (taken > 0) std::memcpy(bits_.data(), bytes.data(), taken);
  std::fill(bits_.begin() + static_cast<std::ptrdiff_t>(taken), bits_.end(), uint8_t{0});
  if (const int64_t tail = cell_count() % 8; tail != 0) {
    // For 10 cells the tail is 2 and the mask 0x03, so stray bits 2 to 7 of the last byte never
    // reach the count.
    bits_.back() &= static_cast<uint8_t>((1u << tail) - 1);
  }
  int64_t count = 0;
  for (uint8_t byte : bits_) count += std::popcount(byte);
  set_count_ = static_cast<int32_t>(count);
}

}  // namespace Terrain
