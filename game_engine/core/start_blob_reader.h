#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core_engine/misc/codecs/dynamic_buffer.h"

// Reads the server's compact start blobs front to back. Every read that
// runs past the end, and every count that asks for more entries than the
// bytes left could hold, throws the buffer's std::out_of_range ("dynamic
// buffer out of range").
class StartBlobReader {
 public:
  // A varint is at most five bytes: 32 bits in groups of 7.
  static constexpr int kMaxVarintBytes = 5;

  // Reads `size` foreign bytes; they must outlive the reader.
  StartBlobReader(const void* bytes, size_t size);

  // A zig-zag varint: least significant group first, the high bit of a byte
  // set when another follows; 0, 1, 2, 3 stand for 0, -1, 1, -2.
  int32_t read_varint();
  uint32_t read_packed_uint();
  float read_float();
  std::string read_string();

  // A count of entries of at least `entry_bytes` each, checked against the
  // bytes left before anything is made for them; a negative varint count
  // is as impossible as one that does not fit.
  uint32_t read_varint_count(uint64_t entry_bytes);
  uint32_t read_packed_count(uint64_t entry_bytes);

  uint64_t remaining() const { return buffer_.remaining(); }

 private:
  DynamicBuffer buffer_;
};
