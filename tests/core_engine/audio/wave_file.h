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

inline std::vector<uint8_t> chunk(const char* id, uint32_t declared,
                                  const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(id, id + 4);
  put32(out, declared);
  out.insert(out.end(), payload.begin(), payload.end());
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
