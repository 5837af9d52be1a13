/*
 * Keeps bytes that are either owned, in malloc storage that grows on demand, or borrowed, in which
 * case appends do nothing and nothing is freed. Appends go through reserve and move size, while
 * reads check the bounds and move position. Compressor and Decompressor bypass the appends: they
 * reserve, let the library write at data + size and then raise size themselves. Capacity must
 * therefore never exceed the real length of the owned block.
 */
#include "core_engine/misc/codecs/dynamic_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace {
constexpr uint64_t PAGE = 4096;

// 1 gives 4096 and 4097 gives 8192. Near UINT64_MAX the sum wraps to a small result, which reserve
// detects.
uint64_t round_to_page(uint64_t n) {
  return (n + PAGE - 1) / PAGE * PAGE;
}

const std::out_of_range kOutOfRange("dynamic buffer out of range");
}  // namespace

void DynamicBuffer::throw_out_of_range() {
  throw kOutOfRange;
}

void DynamicBuffer::require_elements(uint64_t count, uint64_t element_bytes) const {
  // Dividing avoids the overflow that count * element_bytes could have. With 10 bytes left and
  // 4-byte elements, 10 / 4 = 2, so a count of 3 throws.
  if (element_bytes != 0 && count > remaining() / element_bytes) throw_out_of_range();
}

DynamicBuffer::DynamicBuffer() = default;

DynamicBuffer::DynamicBuffer(const void* bytes, uint64_t count)
    : data(static_cast<uint8_t*>(const_cast<void*>(bytes))),
      size(bytes ? count : 0),
      owns_data(false) {}

DynamicBuffer::~DynamicBuffer() {
  release();
}

DynamicBuffer::DynamicBuffer(const DynamicBuffer& other)
    : position(other.position), owns_data(other.owns_data) {
  if (other.owns_data) {
    append_bytes(other.data, other.size);
  } else {
    data = other.data;
    size = other.size;
  }
}

DynamicBuffer& DynamicBuffer::operator=(const DynamicBuffer& other) {
  if (this != &other) {
    // Copied first, so a failed allocation leaves the target as it was.
    DynamicBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The source becomes an empty owning buffer, even if it wrapped foreign bytes before.
DynamicBuffer::DynamicBuffer(DynamicBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      position(std::exchange(other.position, 0)),
      owns_data(std::exchange(other.owns_data, true)),
      capacity(std::exchange(other.capacity, 0)) {}

DynamicBuffer& DynamicBuffer::operator=(DynamicBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    position = std::exchange(other.position, 0);
    owns_data = std::exchange(other.owns_data, true);
    capacity = std::exchange(other.capacity, 0);
  }
  return *this;
}

// Leaves size and position stale, so a caller that keeps the object must set both afterwards.
void DynamicBuffer::release() {
  if (owns_data) std::free(data);
  data = nullptr;
  capacity = 0;
}

void DynamicBuffer::check_readable(uint64_t count) const {
  if (count > remaining()) throw_out_of_range();
}

// The low 2 bits of the first byte tell how many bytes follow, and its upper 6 bits are the lowest
// bits of the value. Bytes B1 04: B1 & 3 = 1 extra byte, B1 >> 2 = 44, plus 4 << 6 = 256, gives
// 300. The cursor moves only after the whole form is known to be there.
uint32_t DynamicBuffer::read_packed_uint() {
  check_readable(1);
  const uint8_t* p = data + position;
  unsigned extra = p[0] & 3u;
  check_readable(1 + extra);
  uint32_t value = p[0] >> 2;
  for (unsigned i = 0; i < extra; ++i) value += uint32_t(p[1 + i]) << (6 + 8 * i);
  position += 1 + extra;
  return value;
}

std::string DynamicBuffer::read_string() {
  uint32_t length = read_packed_uint();
  // Checked before the string is built, so a false length allocates nothing; the cursor has
  // already passed the length by then.
  check_readable(length);
  std::string text(reinterpret_cast<const char*>(data + position), length);
  position += length;
  return text;
}

uint32_t DynamicBuffer::read_uint32() {
  check_readable(4);
  const uint8_t* p = data + position;
  position += 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t DynamicBuffer::read_int32() {
  return static_cast<int32_t>(read_uint32());
}

float DynamicBuffer::read_float() {
  uint32_t bits = read_uint32();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The address points into the buffer's storage, so on an owning buffer it lasts only until that
// storage is moved or freed.
const uint8_t* DynamicBuffer::read_bytes(uint64_t count) {
  check_readable(count);
  const uint8_t* p = data + position;
  position += count;
  return p;
}

void DynamicBuffer::reserve(uint64_t count) {
  if (!owns_data || count <= capacity) return;
  // Geometric growth keeps long runs of appends linear; storage stays a whole
  // number of pages.
  uint64_t grown = capacity + capacity / 2;
  // With capacity 4096 and count 5000, grown is 6144 and the result is 8192.
  uint64_t wanted = round_to_page(count > grown ? count : grown);
  if (wanted < count) throw std::bad_alloc();
  // Kept apart from data, because a failed realloc leaves the old block allocated and still owned.
  void* p = std::realloc(data, wanted);
  if (!p) throw std::bad_alloc();
  data = static_cast<uint8_t*>(p);
  capacity = wanted;
}

// The source must not lie in this buffer's own storage, since reserve may move that before the
// copy.
void DynamicBuffer::append_bytes(const void* bytes, uint64_t count) {
  if (!owns_data || count == 0) return;
  if (count > UINT64_MAX - size) throw std::bad_alloc();
  reserve(size + count);
  std::memcpy(data + size, bytes, count);
  size += count;
}

uint64_t DynamicBuffer::write_packed_uint(uint32_t value) {
  if (value > MAX_PACKED_UINT) throw std::out_of_range("packed value out of range");
  if (!owns_data) return 0;
  uint8_t bytes[4];
  unsigned extra = value < (1u << 6) ? 0 : value < (1u << 14) ? 1 : value < (1u << 22) ? 2 : 3;
  bytes[0] = static_cast<uint8_t>((value << 2) | extra);
  for (unsigned i = 0; i < extra; ++i) bytes[1 + i] = static_cast<uint8_t>(value >> (6 + 8 * i));
  append_bytes(bytes, 1 + extra);
  return size;
}

void DynamicBuffer::write_string(const std::string& text) {
  // Tested before the cast to 32 bits, which would turn a length of 2^32 + 5 into 5.
  if (text.size() > MAX_PACKED_UINT) throw std::out_of_range("packed value out of range");
  if (!owns_data) return;
  write_packed_uint(static_cast<uint32_t>(text.size()));
  append_bytes(text.data(), text.size());
}

void DynamicBuffer::write_uint32(uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  append_bytes(bytes, 4);
}

void DynamicBuffer::write_int32(int32_t value) {
  write_uint32(static_cast<uint32_t>(value));
}

void DynamicBuffer::write_float(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  write_uint32(bits);
}

void DynamicBuffer::adopt(void* block, uint64_t count) {
  uint8_t* bytes = static_cast<uint8_t*>(block);
  // Adopting the block the buffer already owns must not free it first.
  if (!(owns_data && bytes == data)) release();
  data = bytes;
  size = bytes ? count : 0;
  // Only count bytes are known to exist, so the next append has to go through realloc, which is
  // why the block must come from malloc.
  capacity = size;
  position = 0;
  owns_data = true;
}

void DynamicBuffer::clear() {
  if (!owns_data) return;
  release();
  size = 0;
  position = 0;
}
