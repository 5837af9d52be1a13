/*
 * Reads integers, floats and strings in sequence from a byte buffer, adding a signed varint and
 * counts that are checked before use.
 */
#include "game_engine/core/start_blob_reader.h"

StartBlobReader::StartBlobReader(const void* bytes, size_t size) : buffer_(bytes, size) {}

int32_t StartBlobReader::read_varint() {
  uint32_t value = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    const uint8_t byte = *buffer_.read_bytes(1);
    // At the fifth byte the shift is 28, so the upper three of its seven bits drop out.
    value |= uint32_t(byte & 0x7Fu) << (7 * i);
    // The low bit holds the sign: bytes 0xAC 0x02 give 300, which becomes 150, while 301 becomes
    // -151.
    if ((byte & 0x80u) == 0) return static_cast<int32_t>((value >> 1) ^ (0u - (value & 1u)));
  }
  // A sixth byte would shift past the 32 bits.
  DynamicBuffer::throw_out_of_range();
}

uint32_t StartBlobReader::read_packed_uint() {
  return buffer_.read_packed_uint();
}

float StartBlobReader::read_float() {
  return buffer_.read_float();
}

std::string StartBlobReader::read_string() {
  return buffer_.read_string();
}

uint32_t StartBlobReader::read_varint_count(uint64_t entry_bytes) {
  const int32_t count = read_varint();
  if (count < 0) DynamicBuffer::throw_out_of_range();
  buffer_.require_elements(static_cast<uint64_t>(count), entry_bytes);
  return static_cast<uint32_t>(count);
}

uint32_t StartBlobReader::read_packed_count(uint64_t entry_bytes) {
  const uint32_t count = buffer_.read_packed_uint();
  buffer_.require_elements(count, entry_bytes);
  return count;
}
