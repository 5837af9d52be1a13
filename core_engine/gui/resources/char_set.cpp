/*
 * Works on one bit per character: 65, for example, is bit 1 of word 2.
 */
#include "core_engine/gui/resources/char_set.h"

#include <algorithm>

void CharSet::set(uint8_t c, bool on) {
  const uint32_t bit = 1u << (c % 32);
  if (on) {
    words_[c / 32] |= bit;
  } else {
    words_[c / 32] &= ~bit;
  }
}

void CharSet::set_range(int32_t low, int32_t high, bool on) {
  low = std::clamp(low, 0, 256);
  high = std::clamp(high, 0, 256);
  // The counter is wider than a byte, so a high of 256 ends the loop after 255.
  for (int32_t c = low; c < high; ++c) set(static_cast<uint8_t>(c), on);
}

int32_t CharSet::next_member(int32_t from) const {
  for (int32_t c = std::max(from, 0); c < 256; ++c) {
    if (test(static_cast<uint8_t>(c))) return c;
  }
  return -1;
}
