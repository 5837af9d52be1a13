#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Growable byte buffer with a read cursor. Writers append at `size`; readers
// consume from `position`, and every read checks the bounds and throws
// std::out_of_range("dynamic buffer out of range") when the buffer is too
// short. Counts and lengths use the packed unsigned form (1 to 4 bytes);
// fixed-width values are stored raw, little-endian.
//
// Callers read `data` and `size` directly. Storage of an owning buffer comes
// from std::malloc; a holder that takes the bytes over clears `owns_data` and
// releases them with std::free.
class DynamicBuffer {
 public:
  // Largest value the packed form holds (2^30 - 1).
  static constexpr uint32_t MAX_PACKED_UINT = (1u << 30) - 1;

  // An empty buffer that owns its storage and accepts writes.
  DynamicBuffer();
  // Wraps `count` foreign bytes for reading; writes are ignored and the bytes
  // are never freed by the buffer.
  DynamicBuffer(const void* bytes, uint64_t count);
  ~DynamicBuffer();

  // Copies of an owning buffer own a copy of the bytes; copies of a wrapping
  // buffer wrap the same bytes.
  DynamicBuffer(const DynamicBuffer& other);
  DynamicBuffer& operator=(const DynamicBuffer& other);
  DynamicBuffer(DynamicBuffer&& other) noexcept;
  DynamicBuffer& operator=(DynamicBuffer&& other) noexcept;

  uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
  bool owns_data = true;

  uint64_t remaining() const { return position < size ? size - position : 0; }
  // Throws the out-of-range error unless `count` elements of at least
  // `element_bytes` each fit in what is left: a count read from the data is
  // checked before anything is sized by it.
  void require_elements(uint64_t count, uint64_t element_bytes) const;
  // The error every short read throws, copied from one object made at
  // start-up, so a lying count costs no allocation.
  [[noreturn]] static void throw_out_of_range();
  // Bytes of storage behind `data` (0 for a wrapping buffer).
  uint64_t get_capacity() const { return capacity; }

  uint32_t read_packed_uint();
  std::string read_string();
  uint32_t read_uint32();
  int32_t read_int32();
  float read_float();
  // Address of `count` bytes at the cursor, without copying.
  const uint8_t* read_bytes(uint64_t count);

  // Returns the new size, or 0 when the buffer does not own its data. Values
  // above MAX_PACKED_UINT throw std::out_of_range: no packed form holds them.
  uint64_t write_packed_uint(uint32_t value);
  void append_bytes(const void* bytes, uint64_t count);
  void write_string(const std::string& text);
  void write_uint32(uint32_t value);
  void write_int32(int32_t value);
  void write_float(float value);

  // Takes over `count` bytes at `block`, which came from std::malloc: the
  // buffer owns them, reads from their start and accepts writes again. A
  // block the buffer owned before is freed; a wrapping buffer's foreign
  // bytes are left alone. Setting `data` and `size` by hand instead would
  // keep the old capacity, and the next append would write past the block.
  void adopt(void* block, uint64_t count);

  // Sets size and cursor to 0 and frees the storage (owning buffers only).
  void clear();
  // Makes room for `count` bytes in all without changing the size.
  void reserve(uint64_t count);

 private:
  void check_readable(uint64_t count) const;
  void release();

  uint64_t capacity = 0;
};
