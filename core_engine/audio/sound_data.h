#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// Sound bytes in memory: either borrowed (kept alive by whoever lent them)
// or owned. Owned storage grows and shrinks in steps of 4096 bytes. The read
// cursor serves the Ogg test reads.
//
// A stream takes a View when it starts and reads only through it: the view
// keeps owned storage alive, so the owner may replace its bytes (a reloaded
// resource) or go away while the stream plays the old ones. share and
// replace may run on different threads; everything else belongs to the
// owner.
class SoundData {
 public:
  static constexpr uint64_t kStep = 4096;

  struct View {
    // Null for borrowed bytes.
    std::shared_ptr<const uint8_t[]> keep;
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
  };

  SoundData() = default;
  SoundData(const SoundData&) = delete;
  SoundData& operator=(const SoundData&) = delete;
  SoundData(SoundData&& other) noexcept;
  SoundData& operator=(SoundData&& other) noexcept;

  const uint8_t* get_bytes() const { return bytes_; }
  uint8_t* get_bytes() { return bytes_; }
  uint64_t get_size() const { return size_; }
  uint64_t get_cursor() const { return cursor_; }
  void set_cursor(uint64_t cursor) { cursor_ = cursor; }
  bool is_owned() const { return owned_; }
  // Bytes of owned storage (0 when borrowed).
  uint64_t get_capacity() const { return owned_ ? capacity_ : 0; }

  // The bytes as they are now, kept alive while the view lives.
  View share() const;
  // Takes over the other data's bytes, as a move would, under the lock that
  // share takes.
  void replace(SoundData&& other);

  // Points at bytes kept elsewhere; frees owned bytes first. Cursor 0.
  void borrow(const uint8_t* bytes, uint64_t size);
  // Empty and owned.
  void clear();
  // Appends to owned storage (borrowed bytes are copied first). False, with
  // nothing changed, when the size would pass `limit`; the storage never
  // grows past `limit` rounded up to the step.
  bool append(const void* bytes, uint64_t count, uint64_t limit = UINT64_MAX);
  // Room for `count` more bytes at the end of owned storage, for a producer
  // that writes in place and then calls commit; null when the size would
  // pass `limit` (same bound as append).
  uint8_t* prepare_append(uint64_t count, uint64_t limit = UINT64_MAX);
  // Counts `count` bytes written after prepare_append (at most what it gave).
  void commit(uint64_t count);
  // Drops the first `count` bytes of owned storage (all when more); the
  // storage shrinks to the step above the rest.
  void remove_front(uint64_t count);
  // Copies at most `count` bytes from the cursor and moves it on; the number
  // copied.
  uint64_t read(void* out, uint64_t count);

 private:
  bool reserve(uint64_t wanted, uint64_t limit);

  uint8_t* bytes_ = nullptr;
  uint64_t size_ = 0;
  uint64_t cursor_ = 0;
  bool owned_ = true;
  // Shared with the views of playing streams.
  std::shared_ptr<uint8_t[]> storage_;
  uint64_t capacity_ = 0;
  mutable std::mutex share_mutex_;
};
