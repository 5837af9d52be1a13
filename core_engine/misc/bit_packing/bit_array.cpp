#include "core_engine/misc/bit_packing/bit_array.h"

BitArray::BitArray() : owned_(std::make_unique<std::vector<bool>>()), bits_(owned_.get()) {}

BitArray::BitArray(std::vector<bool>* bits) : bits_(bits) {}

BitArray::BitArray(int count, const uint8_t* bytes) : BitArray() {
  from_bytes(count, bytes);
}

void BitArray::from_bytes(int count, const uint8_t* bytes) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  bits_->resize(n);
  for (size_t i = 0; i < n; ++i) (*bits_)[i] = (bytes[i / 8] >> (i % 8)) & 1;
}

int BitArray::to_bytes(std::vector<uint8_t>& out) const {
  const std::vector<bool>& bits = *bits_;
  const uint32_t count = byte_count(static_cast<uint32_t>(bits.size()));
  // Fresh zero bytes, so the padding of the last byte is 0 even when the
  // caller reuses a vector.
  out.assign(count, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  return static_cast<int>(count);
}
