/*
 * A byte queue in one block: appended bytes go in at write_pos_ and consumed ones leave at
 * read_pos_. To fit new bytes, make_room tries the free tail, then slides the unread bytes to the
 * front, and only then has reserve allocate a larger block. When growth fails, the old block and
 * the unread bytes stay.
 */
#include "core_engine/network/growable_buffer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

bool GrowableBuffer::reserve(uint64_t n) {
  if (capacity_ >= n) return true;
  uint64_t size = capacity_ == 0 ? kMinCapacity : capacity_;
  while (size < n && size <= kMaxCapacity) size *= 2;
  uint8_t* block = size <= kMaxCapacity ? static_cast<uint8_t*>(std::calloc(size, 1)) : nullptr;
  if (!block) {
    std::printf("malloc() failed for size %" PRIu64 "\n", n);
    std::fflush(stdout);
    return false;
  }
  // Copies from offset 0, consumed bytes included, so both positions stay valid in the new block.
  if (write_pos_ > 0) std::memcpy(block, data_.get(), write_pos_);
  data_.reset(block);
  capacity_ = size;
  return true;
}

bool GrowableBuffer::make_room(uint64_t length) {
  // Stops an oversized length, through reserve's failure path, before it enters the sum below.
  if (length > kMaxCapacity) return reserve(length);
  if (capacity_ - write_pos_ >= length) return true;
  if (read_pos_ != 0) compact();
  if (capacity_ - write_pos_ >= length) return true;
  return reserve(write_pos_ + length);
}

bool GrowableBuffer::append(const void* bytes, uint64_t length) {
  if (length == 0) return true;
  if (!make_room(length)) return false;
  std::memcpy(data_.get() + write_pos_, bytes, length);
  write_pos_ += length;
  return true;
}

bool GrowableBuffer::append_buffer(GrowableBuffer& source) {
  if (this == &source) return true;
  if (empty()) {
    // Trades blocks instead of copying; reserve(1) then gives source storage if it received none.
    swap(source);
    source.clear();
    return source.reserve(1);
  }
  if (!append(source.read_data(), source.unread())) return false;
  source.clear();
  return source.reserve(1);
}

void GrowableBuffer::consume(uint64_t n) {
  // Asking for more than is unread empties the buffer, so read_pos_ cannot pass write_pos_.
  if (n >= unread()) {
    clear();
    return;
  }
  read_pos_ += n;
}

void GrowableBuffer::compact() {
  if (read_pos_ == 0) return;
  const uint64_t left = unread();
  if (left > 0) std::memmove(data_.get(), data_.get() + read_pos_, left);
  read_pos_ = 0;
  write_pos_ = left;
}

void GrowableBuffer::swap(GrowableBuffer& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(write_pos_, other.write_pos_);
  std::swap(read_pos_, other.read_pos_);
}
