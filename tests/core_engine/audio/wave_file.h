#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// RIFF WAVE files made by the tests, chunk by chunk, so a chunk can declare
// another size than it carries.
namespace wave_file {

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A payload of odd length is followed by the RIFF pad byte.
inline std::vector<uint8_t> chunk(const char* id, uint32_t declared,
                                  const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(id, id + 4);
  put32(out, declared);
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2 == 1) out.push_back(0);
  return out;
}

inline std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& payload) {
  return chunk(id, static_cast<uint32_t>(payload.size()), payload);
}

// The 16 bytes of a PCM "fmt " payload.
inline std::vector<uint8_t> format(uint16_t channels, uint32_t rate, uint32_t byte_rate) {
  // Reserved up front: growing from one byte trips GCC's -Warray-bounds
  // when this is inlined at -O1.
  std::vector<uint8_t> out;
  out.reserve(16);
  put16(out, 1);
  put16(out, channels);
  put32(out, rate);
  put32(out, byte_rate);
  put16(out, static_cast<uint16_t>(2 * channels));
  put16(out, 16);
  return out;
}

// Any "fmt " payload: the format tag, the layout, and what follows the 16
// common bytes (an extensible header's extension).
inline std::vector<uint8_t> format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                   const std::vector<uint8_t>& extension = {}) {
  std::vector<uint8_t> out;
  out.reserve(16 + extension.size());
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  put16(out, tag);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * align);
  put16(out, align);
  put16(out, bits);
  out.insert(out.end(), extension.begin(), extension.end());
  return out;
}

// The extension of an extensible "fmt " whose sample format is `sub_format`
// (1 for PCM) with the rest of the PCM GUID.
inline std::vector<uint8_t> extensible(uint16_t valid_bits, uint16_t sub_format) {
  std::vector<uint8_t> out;
  out.reserve(24);
  put16(out, 22);
  put16(out, valid_bits);
  put32(out, 3);
  put16(out, sub_format);
  for (uint8_t b :
       {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
    out.push_back(b);
  }
  return out;
}

inline std::vector<uint8_t> riff(std::initializer_list<std::vector<uint8_t>> chunks) {
  std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// 16-bit PCM of `bytes` bytes whose samples count up, at 22050 Hz.
inline std::vector<uint8_t> pcm(uint16_t channels, uint32_t bytes) {
  std::vector<uint8_t> samples(bytes);
  for (uint32_t i = 0; i < bytes; ++i) samples[i] = static_cast<uint8_t>(i * 7 + 1);
  return riff(
      {chunk("fmt ", format(channels, 22050, 22050u * 2 * channels)), chunk("data", samples)});
}

}  // namespace wave_file
