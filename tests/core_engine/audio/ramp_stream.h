#pragma once

#include <AL/al.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_stream.h"

// A decoder of a rising ramp of mono 16-bit samples (sample k is k mod
// 32768), so every byte range of the sound is told apart by its values. It
// records which range went into which buffer, in fill order.
class RampStream : public SoundStream {
 public:
  static constexpr int32_t kChunk = 8192;
  static constexpr ALsizei kRate = 22050;

  struct Fill {
    ALuint buffer;
    int32_t begin;
    int32_t end;
  };

  RampStream(const SoundRequest& request, int32_t size) : SoundStream(request) {
    size_ = size;
    position_ = 0;
  }

  bool fill_buffer(ALuint buffer) override {
    if (position_ >= size_) return false;
    const int32_t count = std::min(kChunk, size_ - position_);
    std::vector<int16_t> samples(static_cast<size_t>(count / 2));
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<int16_t>((position_ / 2 + static_cast<int32_t>(i)) & 0x7FFF);
    }
    ALenum format = AL_FORMAT_MONO16;
    int32_t bytes = count;
    downmix_to_mono(samples.data(), format, bytes);
    al_entry_points.alBufferData(buffer, format, samples.data(), bytes, kRate);
    al_fetch_error(__FILE__, __LINE__);
    {
      std::lock_guard<std::mutex> hold(fills_mutex_);
      fills_.push_back({buffer, position_, position_ + count});
    }
    position_ += count;
    return true;
  }
  void seek(double position) override { position_ = static_cast<int32_t>(position); }
  double tell() override { return position_; }

  std::vector<Fill> fills() {
    std::lock_guard<std::mutex> hold(fills_mutex_);
    return fills_;
  }
  // The range last put into `buffer`; begin -1 when it never held one.
  Fill last_fill_of(ALuint buffer) {
    std::lock_guard<std::mutex> hold(fills_mutex_);
    for (auto it = fills_.rbegin(); it != fills_.rend(); ++it) {
      if (it->buffer == buffer) return *it;
    }
    return {buffer, -1, -1};
  }

 private:
  std::mutex fills_mutex_;
  std::vector<Fill> fills_;
};
