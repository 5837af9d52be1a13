/*
 * Moves bit fields through one 32-bit word held between the caller and the buffer. A writer fills
 * the word from bit 0 up and stores it when it holds 32 bits. A reader starts at position 32,
 * which means the word is used up, so its first read loads one. A writer must end with flush,
 * because a partly filled word reaches the buffer no other way.
 */
#include "core_engine/misc/bit_packing/bit_stream.h"

#include <algorithm>
#include <cmath>

namespace {
// Quantisation: the normalised value is limited to [0, kUpper] and rounded
// to the nearest step.
constexpr float kUpper = 1.0f;
constexpr float kRound = 0.5f;

uint32_t low_bits(uint32_t value, uint32_t count) {
  return count >= 32 ? value : value & ((1u << count) - 1);
}
}  // namespace

BitStream::BitStream(int mode, void* buffer, int32_t bytes)
    : bit_position(mode == 0 ? 32 : 0), size(bytes), data(static_cast<uint8_t*>(buffer)) {}

bool BitStream::load_word() {
  const int64_t left = remaining();
  if (!data || left < 0) return false;
  word = 0;
  const int64_t n = std::min<int64_t>(left, 4);
  const uint8_t* p = data + 4 * static_cast<size_t>(word_index);
  for (int64_t i = 0; i < n; ++i) word |= static_cast<uint32_t>(p[i]) << (8 * i);
  ++word_index;
  bit_position = 0;
  return true;
}

bool BitStream::store_word() {
  const int64_t left = remaining();
  if (!data || left < 0) return false;
  // The last word may be cut short: with size 6 the second word has 2 bytes left, and its upper
  // half is dropped.
  const int64_t n = std::min<int64_t>(left, 4);
  uint8_t* p = data + 4 * static_cast<size_t>(word_index);
  for (int64_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
  ++word_index;
  word = 0;
  bit_position = 0;
  return true;
}

void BitStream::write_bits(uint32_t value, uint32_t count) {
  const uint32_t n = std::min<uint32_t>(count, 32);
  if (n == 0) return;
  // A value that crosses a word boundary is split: 5 bits at position 30 put their low 2 bits in
  // bits 30 and 31, and the other 3 in bits 0 to 2 of the next word.
  const uint32_t k = std::min(n, 32 - bit_position);
  if (k > 0) word |= low_bits(value, k) << bit_position;
  bit_position += k;
  bit_count += k;
  if (bit_position == 32) store_word();
  if (n > k) {
    word = low_bits(value >> k, n - k);
    bit_position = n - k;
    bit_count += n - k;
  }
}

uint32_t BitStream::read_bits(uint32_t count) {
  const uint32_t n = std::min<uint32_t>(count, 32);
  if (n == 0) return 0;
  if (bit_position == 32 && !load_word()) return 0;
  const uint32_t k = std::min(n, 32 - bit_position);
  uint32_t value = low_bits(word >> bit_position, k);
  bit_position += k;
  bit_count += k;
  if (n > k) {
    if (!load_word()) return 0;
    value |= low_bits(word, n - k) << k;
    bit_position = n - k;
    bit_count += n - k;
  }
  return value;
}

void BitStream::write_float(uint32_t bits, float value, float minimum, float maximum) {
  if (bits == 0) return;
  const uint32_t b = std::min<uint32_t>(bits, 32);
  float t = (value - minimum) / (maximum - minimum);
  if (!(t > 0.0f)) t = 0.0f;  // also NaN
  if (t > kUpper) t = kUpper;
  // Computed in double, because float cannot hold 2^32 - 1 exactly. With 8 bits there are 255
  // steps, so t = 0.5 gives floor(127.5 + 0.5) = 128.
  const double steps = std::ldexp(1.0, static_cast<int>(b)) - 1.0;
  const double q = std::min(std::floor(static_cast<double>(t) * steps + kRound), steps);
  write_bits(static_cast<uint32_t>(q), b);
}

float BitStream::read_float(uint32_t bits, float minimum, float maximum) {
  const uint32_t b = std::min<uint32_t>(bits, 32);
  const uint32_t q = read_bits(b);
  const float steps =
      b == 0 ? 0.0f : static_cast<float>(std::ldexp(1.0, static_cast<int>(b)) - 1.0);
  const float fraction = steps > 0.0f ? static_cast<float>(q) / steps : 0.0f;
  return (maximum - minimum) * fraction + minimum;
}

void BitStream::flush() {
  if (bit_position == 0) return;
  // The padding counts too: after 5 written bits the count becomes 32, thus 4 bytes.
  bit_count += 32 - bit_position;
  store_word();
}
