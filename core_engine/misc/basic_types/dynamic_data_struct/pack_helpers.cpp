/*
 * Writes and reads little-endian words and length-prefixed text at byte offsets, building values
 * with shifts so the result does not depend on the host's byte order.
 */
#include "core_engine/misc/basic_types/dynamic_data_struct/pack_helpers.h"

#include <cstring>

void pack_write_u32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  pack_write_bytes(out, offset, bytes, 4);
}

void pack_write_bytes(std::vector<uint8_t>& out, size_t offset, const void* bytes, size_t size) {
  // The buffer only grows, and any gap before offset is zero-filled, so pieces may be written out
  // of order.
  if (out.size() < offset + size) out.resize(offset + size);
  if (size > 0) std::memcpy(out.data() + offset, bytes, size);
}

uint32_t pack_read_u32(const void* block) {
  const auto* p = static_cast<const uint8_t*>(block);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int64_t pack_read_string(const void* block, uint32_t size, uint32_t offset, std::string& out,
                         std::FILE* messages) {
  const auto* p = static_cast<const uint8_t*>(block);
  // Testing offset first keeps size - offset from wrapping below zero.
  if (!p || offset > size || size - offset < 4) return -1;
  const uint32_t length = pack_read_u32(p + offset);
  // With size 10 and offset 2, at most 4 text bytes fit; a length of 4 passes and 8 is returned.
  if (length > size - offset - 4) return -1;
  if (length > kPackMaxTextLength) {
    std::fprintf(messages, "DDS var names can't be longer than %u characters!\n",
                 kPackMaxTextLength);
    return -1;
  }
  out.assign(reinterpret_cast<const char*>(p + offset + 4), length);
  return static_cast<int64_t>(length) + 4;
}
