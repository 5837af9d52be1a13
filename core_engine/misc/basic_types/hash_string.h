#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The system's 32-bit string hash: lookup3's final mix over three sampled
// words (first, middle, last), so at most twelve bytes are read. Inline:
// every name lookup of records and interning tables starts here.
inline uint32_t hash_string(const void* data, size_t length) {
  if (length == 0) return 0;
  const auto* p = static_cast<const unsigned char*>(data);
  auto word_at = [](const unsigned char* at) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    return w;  // little-endian host
  };
  auto rot = [](uint32_t x, int k) { return (x << k) | (x >> (32 - k)); };
  uint32_t a, b, c;
  if (length <= 3) {
    a = p[0];
    b = p[length / 2];
    c = p[length - 1];
  } else {
    a = word_at(p);
    b = word_at(p + length / 2 - 2);
    c = word_at(p + length - 4);
  }
  c ^= static_cast<uint32_t>(length);
  c = (c ^ b) - rot(b, 14);
  a = (a ^ c) - rot(c, 11);
  b = (b ^ a) - rot(a, 25);
  c = (c ^ b) - rot(b, 16);
  a = (a ^ c) - rot(c, 4);
  b = (b ^ a) - rot(a, 14);
  c = (c ^ b) - rot(b, 24);
  return c;
}
