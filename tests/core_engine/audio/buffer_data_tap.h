#pragma once

#include <AL/al.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "core_engine/audio/al_entry_points.h"

// Keeps a copy of every block the decoders hand to OpenAL while it lives,
// then passes the call on to the real alBufferData: the test reads back the
// exact samples a stream played. One tap at a time; the binding must be
// loaded before the tap is made.
class BufferDataTap {
 public:
  struct Block {
    ALenum format = 0;
    std::vector<uint8_t> bytes;
    ALsizei rate = 0;
  };

  BufferDataTap() {
    active() = this;
    real_ = al_entry_points.alBufferData;
    al_entry_points.alBufferData = &BufferDataTap::record;
  }
  ~BufferDataTap() {
    al_entry_points.alBufferData = real_;
    active() = nullptr;
  }
  BufferDataTap(const BufferDataTap&) = delete;
  BufferDataTap& operator=(const BufferDataTap&) = delete;

  // Takes the blocks recorded so far.
  std::vector<Block> take() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Block> out;
    out.swap(blocks_);
    return out;
  }

  // The bytes of all blocks recorded so far, in order, taken.
  std::vector<uint8_t> take_bytes() {
    std::vector<uint8_t> all;
    for (const Block& block : take()) all.insert(all.end(), block.bytes.begin(), block.bytes.end());
    return all;
  }

 private:
  static BufferDataTap*& active() {
    static BufferDataTap* tap = nullptr;
    return tap;
  }

  static void AL_APIENTRY record(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size,
                                 ALsizei rate) {
    BufferDataTap* tap = active();
    if (tap) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      std::lock_guard<std::mutex> hold(tap->mutex_);
      tap->blocks_.push_back(
          {format, std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0)), rate});
    }
    if (tap && tap->real_) tap->real_(buffer, format, data, size, rate);
  }

  decltype(al_entry_points.alBufferData) real_ = nullptr;
  std::mutex mutex_;
  std::vector<Block> blocks_;
};
