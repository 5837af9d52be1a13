#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Terrain {

// The cells of one region that belong to one zone, one bit per cell: cell
// (x, z) is bit x mod 8, counted from the least significant, of byte
// (z * width + x) / 8. The number of set bits is kept with every change.
class ZoneMask {
 public:
  // A clear mask of width x depth cells; a size below 1 holds no cell.
  ZoneMask(int32_t width, int32_t depth);

  // False outside the mask.
  bool get(int32_t x, int32_t z) const;

  // The bit array (whole bytes: the last one may hold bits past the last
  // cell, always clear).
  const uint8_t* get_data() const { return bits_.data(); }
  // Bytes the stored form carries: (width * depth) / 8, rounded down.
  int32_t get_byte_size() const;
  // Bytes of the bit array: (width * depth) / 8, rounded up.
  size_t get_bit_bytes() const { return bits_.size(); }

  // Takes the mask from stored bytes: as many as the mask holds at most; a
  // shorter block sets only the bits it has and clears the rest, and bits
  // past the last cell stay clear.
  void set_from_bytes(std::span<const uint8_t> bytes);

  int32_t get_set_count() const { return set_count_; }
  int32_t get_width() const { return width_; }
  int32_t get_depth() const { return depth_; }

 private:
  int64_t cell_count() const { return int64_t{width_} * depth_; }

  std::vector<uint8_t> bits_;
  int32_t width_;
  int32_t depth_;
  int32_t set_count_ = 0;
};

}  // namespace Terrain
