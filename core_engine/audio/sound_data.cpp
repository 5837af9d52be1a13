/*
 * Keeps a pointer, size and cursor over either lent memory or a reference-counted array. Appends
 * go through reserve, which is where borrowed bytes become owned. A view from share holds its own
 * reference to the array, so replacing or clearing the data only drops this object's reference.
 */
#include "core_engine/audio/sound_data.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

uint64_t round_up(uint64_t n) {
  // Whole steps: 0 stays 0, 1 gives 4096, 4096 stays 4096 and 4097 gives 8192.
  return (n + SoundData::kStep - 1) / SoundData::kStep * SoundData::kStep;
}

}  // namespace

SoundData::SoundData(SoundData&& other) noexcept {
  *this = std::move(other);
}

// A move takes no lock and leaves each mutex where it is; replace is the form for data another
// thread may share.
SoundData& SoundData::operator=(SoundData&& other) noexcept {
  if (this == &other) return *this;
  bytes_ = std::exchange(other.bytes_, nullptr);
  size_ = std::exchange(other.size_, 0);
  cursor_ = std::exchange(other.cursor_, 0);
  owned_ = std::exchange(other.owned_, true);
  storage_ = std::move(other.storage_);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

SoundData::View SoundData::share() const {
  std::lock_guard<std::mutex> hold(share_mutex_);
  return View{owned_ ? storage_ : nullptr, bytes_, size_};
}

void SoundData::replace(SoundData&& other) {
  std::lock_guard<std::mutex> hold(share_mutex_);
  *this = std::move(other);
}

void SoundData::borrow(const uint8_t* bytes, uint64_t size) {
  storage_.reset();
  capacity_ = 0;
  // Borrowed bytes are never written through this object.
  bytes_ = const_cast<uint8_t*>(bytes);
  size_ = bytes ? size : 0;
  cursor_ = 0;
  owned_ = false;
}

void SoundData::clear() {
  storage_.reset();
  capacity_ = 0;
  bytes_ = nullptr;
  size_ = 0;
  cursor_ = 0;
  owned_ = true;
}

bool SoundData::reserve(uint64_t wanted, uint64_t limit) {
  if (owned_ && wanted <= capacity_) return true;
  // Doubling keeps long appends linear; the limit bounds what is held.
  uint64_t grown = std::max(round_up(wanted), owned_ ? capacity_ * 2 : 0);
  // With capacity 8192, limit 10000 and 9000 wanted, doubling gives 16384 and the cap brings it
  // down to 12288. UINT64_MAX is left out because rounding it up would wrap.
  if (limit != UINT64_MAX) grown = std::min(grown, round_up(limit));
  grown = std::max(grown, round_up(wanted));
  std::shared_ptr<uint8_t[]> fresh = std::make_shared_for_overwrite<uint8_t[]>(grown);
  // bytes_ may point at lent memory or the old array, so the copy comes before storage_ is
  // replaced.
  if (size_ > 0) std::memcpy(fresh.get(), bytes_, size_);
  storage_ = std::move(fresh);
  capacity_ = grown;
  bytes_ = storage_.get();
  owned_ = true;
  return true;
}

bool SoundData::append(const void* bytes, uint64_t count, uint64_t limit) {
  // Compared by subtraction, so that size_ + count cannot wrap.
  if (count > limit || size_ > limit - count) return false;
  if (count == 0) return true;
  reserve(size_ + count, limit);
  std::memcpy(bytes_ + size_, bytes, count);
  size_ += count;
  return true;
}

uint8_t* SoundData::prepare_append(uint64_t count, uint64_t limit) {
  if (count > limit || size_ > limit - count) return nullptr;
  reserve(size_ + count, limit);
  return bytes_ + size_;
}

void SoundData::commit(uint64_t count) {
  if (owned_) size_ = std::min(size_ + count, capacity_);
}

void SoundData::remove_front(uint64_t count) {
  if (!owned_) return;
  count = std::min(count, size_);
  const uint64_t rest = size_ - count;
  if (rest > 0) std::memmove(bytes_, bytes_ + count, rest);
  size_ = rest;
  cursor_ = std::min(cursor_, size_);
  // Removing 8192 of 10000 bytes leaves 1808, and the storage shrinks from 12288 to 4096.
  const uint64_t kept = round_up(rest);
  if (kept < capacity_) {
    if (kept == 0) {
      storage_.reset();
      bytes_ = nullptr;
    } else {
      std::shared_ptr<uint8_t[]> fresh = std::make_shared_for_overwrite<uint8_t[]>(kept);
      std::memcpy(fresh.get(), bytes_, rest);
      storage_ = std::move(fresh);
      bytes_ = storage_.get();
    }
    capacity_ = kept;
  }
}

uint64_t SoundData::read(void* out, uint64_t count) {
  if (cursor_ >= size_) return 0;
  const uint64_t n = std::min(count, size_ - cursor_);
  std::memcpy(out, bytes_ + cursor_, n);
  cursor_ += n;
  return n;
}
