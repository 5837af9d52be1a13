#pragma once

#include <AL/al.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "core_engine/audio/sound_data.h"
#include "core_engine/platform/mutex.h"

class SoundRequest;
class SoundSource;

// One playing sound: one OpenAL source of a SoundSource fed through a ring
// of four pooled buffers that a decoder subclass refills. The base owns the
// buffers, the fades and the play, pause and stop state.
//
// Threads: the sound thread calls update_buffers; the main thread plays,
// pauses, stops and deletes. The stream lock keeps the decoder's position
// and the buffer ring consistent between the two; the fields the sound
// thread reads for gain and pitch are atomics. Fades are timed on the
// central timer's frame time: the main thread stores the fade's start
// before its state (release), the sound thread reads the state first
// (acquire).
class SoundStream {
 public:
  enum UpdateResult : int { BUFFER_NOT_UPDATED = 0, BUFFER_UPDATED = 1, BUFFER_FINISHED = 2 };
  enum FadeState : int { NOT_FADING = 0, FADE_IN = 1, FADE_OUT = 2 };

  static constexpr int kBufferCount = 4;
  // Ids run from 1 up to this, then start again at 1; 0 means no stream.
  static constexpr int32_t kLastStreamId = 0x40000;
  // The neutral factor: pitch and gain of a new OpenAL source, and where a
  // fade-out ramp starts.
  static constexpr float kNeutral = 1.0f;
  // Rolloff of positioned streams.
  static constexpr float kRolloff = 1.0f;
  // Integer volume (128 full) to OpenAL gain.
  static constexpr float kGainScale = 1.0f / 128.0f;

  explicit SoundStream(const SoundRequest& request);
  virtual ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // Decodes the next chunk into the buffer; false when nothing more can be
  // decoded.
  virtual bool fill_buffer(ALuint buffer) = 0;
  virtual void seek(double position) = 0;
  virtual double tell() = 0;

  bool play();
  void pause();
  void stop();
  bool is_playing();
  int update_buffers();

  void set_volume(int32_t volume) { volume_.store(volume); }
  void set_pitch(float pitch);
  void set_release_source(bool on) { release_source_.store(on); }

  // In place: a stereo 8- or 16-bit chunk of a positioned stream becomes
  // mono (each half truncated toward zero before the sum, 8-bit samples
  // taken around their middle 128); anything else stays.
  void downmix_to_mono(void* samples, ALenum& format, int32_t& byte_count) const;

  // The id after `id` in the wrapping sequence.
  static int32_t following_stream_id(int32_t id);

  int32_t get_stream_id() const { return stream_id_; }
  int32_t get_sound_id() const { return sound_id_; }
  SoundSource* get_source() const { return source_; }
  ALuint get_al_source() const { return al_source_; }
  const std::array<ALuint, kBufferCount>& get_buffers() const { return buffers_; }
  const uint8_t* get_data_bytes() const;
  int32_t get_data_position() const { return position_; }
  void set_data_position(int32_t position) { position_ = position; }
  int32_t get_data_size() const { return size_; }
  int32_t get_loops() const { return loops_; }
  int32_t get_volume() const { return volume_.load(); }
  float get_pitch() const { return pitch_.load(); }
  bool is_spatial() const { return spatial_; }
  ALenum get_format() const { return format_; }
  int get_fade_state() const { return fade_state_.load(std::memory_order_acquire); }
  bool is_valid() const { return valid_; }
  bool is_paused() const { return paused_.load(); }
  bool is_finished() const { return finished_.load(); }
  bool get_release_source() const { return release_source_.load(); }

 protected:
  // For the decoders' constructors: the data to play from its start. The
  // decoders of whole files read only the view taken here; a producer's
  // data, which keeps changing, is read through the pointer.
  void set_sound_data(SoundData* data, bool whole_file = true);
  // For the decoders' constructors: the data cannot be played.
  void invalidate();

  ALenum format_ = AL_FORMAT_MONO16;
  int32_t loops_ = 0;
  SoundData* data_ = nullptr;
  SoundData::View view_;
  int32_t position_ = 0;
  int32_t size_ = 0;

 private:
  static int32_t take_stream_id();
  // The central timer's frame time in milliseconds; 0 without a timer.
  static uint64_t frame_time();
  // Main thread: the fade starts now.
  void start_fade(FadeState state);
  // Sound thread: the fade that was read ended, unless the main thread
  // started another meanwhile.
  void end_fade(int state);
  ALint source_state();
  // Unqueues everything the source holds, then queues the four buffers
  // refilled from the decoder's position, in order, until one cannot be
  // filled.
  void refill_ring();

  Mutex stream_lock_{"sound_stream_lock"};
  bool valid_ = true;
  int32_t sound_id_ = 0;
  std::atomic<int32_t> volume_{128};
  // Selects the mono downmix.
  bool spatial_ = true;
  // Selects the distance attenuation.
  bool spatial_attenuation_ = true;
  std::atomic<float> pitch_{1.0f};
  std::atomic<bool> pitch_changed_{false};
  int32_t fadein_time_ = 0;
  int32_t fadeout_time_ = 0;
  std::array<ALuint, kBufferCount> buffers_{};
  ALuint al_source_ = 0;
  SoundSource* source_ = nullptr;
  std::atomic<bool> release_source_{false};
  std::atomic<int> fade_state_{NOT_FADING};
  std::atomic<uint64_t> fade_start_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> finished_{false};
  double saved_position_ = 0.0;
  int32_t stream_id_ = 0;
};
