#pragma once

#include <cstdint>

// Writes or reads values of 1 to 32 bits into a caller's buffer of 32-bit
// little-endian words, each word filled from its least significant bit.
// Bits beyond the buffer are dropped when written and read as 0.
class BitStream {
 public:
  // Mode 0 reads; any other mode writes. The buffer is not owned.
  BitStream(int mode, void* data, int32_t size);

  // Appends the low `count` bits of `value` (count above 32 counts as 32).
  void write_bits(uint32_t value, uint32_t count);
  // The next `count` bits (count above 32 counts as 32; 0 gives 0).
  uint32_t read_bits(uint32_t count);
  // Quantises `value` within [minimum, maximum] to `bits` bits.
  void write_float(uint32_t bits, float value, float minimum, float maximum);
  float read_float(uint32_t bits, float minimum, float maximum);
  // Completes the last word of a written stream.
  void flush();
  uint32_t get_bit_count() const { return bit_count; }
  uint32_t get_byte_count() const { return (bit_count + 7) / 8; }
  // Drops the buffer: later reads give 0 and writes are lost.
  void detach() { data = nullptr; }

 private:
  int64_t remaining() const { return static_cast<int64_t>(size) - 4 * int64_t{word_index}; }
  bool load_word();
  bool store_word();

  uint32_t word = 0;
  uint32_t bit_position = 0;
  uint32_t bit_count = 0;
  uint32_t word_index = 0;
  int32_t size;
  uint8_t* data;
};
