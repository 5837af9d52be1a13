#pragma once

#include <array>
#include <cstdint>

// A set of the 256 byte values as eight 32-bit words; bit (c mod 32) of
// word (c / 32) holds character c. Ranges are [low, high) and are clamped
// to 0..256; a range with high not above low changes nothing.
class CharSet {
 public:
  void clear() { words_.fill(0); }
  void add(uint8_t c) { set(c, true); }
  void remove(uint8_t c) { set(c, false); }
  void set(uint8_t c, bool on);
  void add_range(int32_t low, int32_t high) { set_range(low, high, true); }
  void set_range(int32_t low, int32_t high, bool on);
  void remove_range(int32_t low, int32_t high) { set_range(low, high, false); }
  bool test(uint8_t c) const { return (words_[c / 32] >> (c % 32)) & 1u; }

  // The smallest member at or above `from`, or -1 when there is none.
  int32_t next_member(int32_t from) const;

  const std::array<uint32_t, 8>& words() const { return words_; }

 private:
  std::array<uint32_t, 8> words_{};
};
