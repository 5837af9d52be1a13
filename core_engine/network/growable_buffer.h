#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// A byte buffer that is appended to at the write position and consumed from
// the read position; the unread bytes lie between the two. The network core
// keeps its socket queues in these, and callers hand bytes in and out in them.
// Growth is capped: a reserve beyond kMaxCapacity fails like a failed
// allocation, so bytes from a peer cannot make it grow without bound.
class GrowableBuffer {
 public:
  static constexpr uint64_t kMinCapacity = 1024;
  static constexpr uint64_t kMaxCapacity = uint64_t{1} << 30;

  GrowableBuffer() = default;
  GrowableBuffer(GrowableBuffer&& other) noexcept { swap(other); }
  GrowableBuffer& operator=(GrowableBuffer&& other) noexcept {
    if (this != &other) {
      GrowableBuffer taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  GrowableBuffer(const GrowableBuffer&) = delete;
  GrowableBuffer& operator=(const GrowableBuffer&) = delete;

  // Makes the capacity at least n: from the capacity (1024 when 0) doubled
  // until it reaches n; a new zero-filled block keeps the written bytes. On
  // failure "malloc() failed for size n" goes to standard output and the
  // buffer stays as it was; returns false.
  bool reserve(uint64_t n);

  // Adds bytes at the write position; moves the unread bytes to the front
  // first when they would not fit otherwise, then grows. False (and nothing
  // appended) when the buffer cannot grow that far.
  bool append(const void* bytes, uint64_t length);
  // Moves every unread byte of `source` to the end of this buffer and empties
  // `source`. When this buffer holds nothing unread the two swap storage, so
  // nothing is copied. False, with both left as they were, when this buffer
  // cannot grow that far.
  bool append_buffer(GrowableBuffer& source);

  // The free space after the write position, for a caller that fills it in
  // place and then calls commit with the count written there.
  uint8_t* write_data() { return data_.get() + write_pos_; }
  uint64_t room() const { return capacity_ - write_pos_; }
  // Counts n bytes written at write_data() as unread; at most room().
  void commit(uint64_t n) { write_pos_ += n < room() ? n : room(); }
  // Takes back the last n bytes written (at most the unread ones).
  void uncommit(uint64_t n) { write_pos_ -= n < unread() ? n : unread(); }

  // Drops up to n unread bytes; both positions return to 0 once nothing is
  // left unread.
  void consume(uint64_t n);
  // Drops every unread byte (the storage stays).
  void clear() { write_pos_ = read_pos_ = 0; }
  // Moves the unread bytes to the front of the storage.
  void compact();
  void swap(GrowableBuffer& other) noexcept;

  uint64_t unread() const { return write_pos_ - read_pos_; }
  bool empty() const { return write_pos_ == read_pos_; }
  const uint8_t* read_data() const { return data_.get() + read_pos_; }
  const uint8_t* data() const { return data_.get(); }
  uint64_t capacity() const { return capacity_; }
  uint64_t write_pos() const { return write_pos_; }
  uint64_t read_pos() const { return read_pos_; }

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  // Room for `length` more bytes at the write position, compacting first.
  bool make_room(uint64_t length);

  std::unique_ptr<uint8_t[], FreeDeleter> data_;
  uint64_t capacity_ = 0;
  uint64_t write_pos_ = 0;
  uint64_t read_pos_ = 0;
};
