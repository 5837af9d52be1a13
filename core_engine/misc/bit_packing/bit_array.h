#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Converts between a vector of booleans and packed bytes: element i is bit
// (i mod 8) of byte i / 8, least significant bit first, and an empty vector
// still takes one byte.
class BitArray {
 public:
  // Owns an empty vector.
  BitArray();
  // Wraps `bits` without owning it.
  explicit BitArray(std::vector<bool>* bits);
  // Owns a vector of `count` elements unpacked from `bytes`, which hold at
  // least byte_count(count) bytes.
  BitArray(int count, const uint8_t* bytes);
  BitArray(const BitArray&) = delete;
  BitArray& operator=(const BitArray&) = delete;

  // Bytes that `count` elements take.
  static uint32_t byte_count(uint32_t count) { return count == 0 ? 1 : (count - 1) / 8 + 1; }

  // Resizes the vector to `count` elements and unpacks them from `bytes`.
  void from_bytes(int count, const uint8_t* bytes);
  // Packs the vector into `out` (replaced by the byte count of bytes, the
  // padding bits 0) and returns the byte count.
  int to_bytes(std::vector<uint8_t>& out) const;
  std::vector<bool>& get_vector() { return *bits_; }

 private:
  std::unique_ptr<std::vector<bool>> owned_;
  std::vector<bool>* bits_;
};
