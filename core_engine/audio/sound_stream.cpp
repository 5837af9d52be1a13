/*
 * Drives one playing sound through a ring of four OpenAL buffers. play fills and queues the
 * buffers and starts the source; repeated update_buffers calls then take back the played ones,
 * have the decoder refill them and apply pitch, volume and fades. pause and stop either act at
 * once or start a fade-out that update_buffers completes. The stream lock keeps these four from
 * interleaving, while volume and pitch are handed over through atomics. Stereo chunks of spatial
 * streams can be mixed down to mono in place.
 */
#include "core_engine/audio/sound_stream.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <cstring>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/buffer_pool.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "core_engine/misc/timers/central_timer.h"

namespace {

// Streams are made on the sound thread and, for play_sound_stream, on the
// main thread.
std::atomic<int32_t> next_stream_id{1};

}  // namespace

// 5 is followed by 6, and 0x40000 by 1, so 0 is never handed out.
int32_t SoundStream::following_stream_id(int32_t id) {
  return id >= kLastStreamId ? 1 : id + 1;
}

int32_t SoundStream::take_stream_id() {
  int32_t id = next_stream_id.load();
  // A failed exchange reloads id with the current value, so the successor is worked out afresh and
  // two threads cannot take the same id in one round.
  while (!next_stream_id.compare_exchange_weak(id, following_stream_id(id))) {
  }
  return id;
}

uint64_t SoundStream::frame_time() {
  CentralTimer* timer = CentralTimer::get_instance();
  return timer ? timer->current_time.load() : 0;
}

SoundStream::SoundStream(const SoundRequest& request) {
  stream_id_ = take_stream_id();
  sound_id_ = request.sound_id;
  loops_ = request.loops;
  volume_.store(request.vol);
  spatial_ = request.spatial;
  spatial_attenuation_ = request.spatial;
  pitch_.store(request.pitch);
  // The request's pitch reaches the source at the first update.
  pitch_changed_.store(true);
  fadein_time_ = request.fadein_time;
  fadeout_time_ = request.fadeout_time;

  for (ALuint& buffer : buffers_) buffer = acquire_buffer();
  al_fetch_error(__FILE__, __LINE__);

  SoundManager* manager = SoundManager::get_singleton_instance();
  source_ = manager ? manager->get_source_by_id(request.source_id) : nullptr;
  if (!source_) {
    // Without a source the stream stays a harmless shell: play, pause and stop return early and
    // update_buffers reports BUFFER_FINISHED. The buffers are already acquired, and the destructor
    // gives them back in this case too.
    paused_.store(true);
    finished_.store(true);
    valid_ = false;
    return;
  }
  source_->add_stream(this);
  // Rolloff 0 turns distance attenuation off, so a stream that is not spatial sounds equally loud
  // at any distance.
  al_source_ =
      source_->create_al_source(spatial_attenuation_ ? kRolloff : 0.0f, kNeutral, kNeutral);
}

SoundStream::~SoundStream() {
  // Scripts may still hold the stream: their boxes are emptied.
  script_object_destroyed(this);
  if (source_) {
    // With a fade-out time set, stop may only begin a fade here; release_al_source below ends the
    // sound regardless.
    if (source_state() == AL_PLAYING) stop();
    source_->release_al_source(al_source_);
  }
  // The buffers follow the OpenAL source, since OpenAL refuses to change or delete a buffer that a
  // source still holds.
  for (ALuint buffer : buffers_) release_buffer(buffer);
  if (source_) {
    // The stream leaves the set before has_streams is asked; otherwise it would count itself and
    // the source would never be destroyed here.
    source_->remove_stream(this);
    if (release_source_.load() && !source_->has_streams()) {
      if (SoundManager* manager = SoundManager::get_singleton_instance()) {
        manager->destroy_source(source_);
      }
    }
  }
}

void SoundStream::set_sound_data(SoundData* data, bool whole_file) {
  data_ = data;
  view_ = data && whole_file ? data->share() : SoundData::View{};
  position_ = 0;
  // For a producer's data this is the size at this moment, whereas get_data_bytes looks the bytes
  // up again on each call.
  size_ = static_cast<int32_t>(whole_file ? view_.size : data ? data->get_size() : 0);
  release_source_.store(false);
}

void SoundStream::invalidate() {
  valid_ = false;
  paused_.store(true);
  finished_.store(true);
}

const uint8_t* SoundStream::get_data_bytes() const {
  // A producer's data, read without a view, is wherever it is now.
  if (!view_.bytes && data_) return data_->get_bytes();
  return view_.bytes;
}

ALint SoundStream::source_state() {
  // A failed query leaves this value alone, so it counts as not playing.
  ALint state = AL_STOPPED;
  al_entry_points.alGetSourcei(al_source_, AL_SOURCE_STATE, &state);
  al_fetch_error(__FILE__, __LINE__);
  return state;
}

void SoundStream::start_fade(FadeState state) {
  fade_start_.store(frame_time(), std::memory_order_relaxed);
  // Stored last: a reader that saw the new state with an old start could take the fade for
  // finished at once.
  fade_state_.store(state, std::memory_order_release);
}

void SoundStream::end_fade(int state) {
  fade_state_.compare_exchange_strong(state, NOT_FADING, std::memory_order_acq_rel);
}

// The source must have stopped, because OpenAL gives back only processed buffers, and in a stopped
// source all queued ones count as processed.
void SoundStream::refill_ring() {
  ALint queued = 0;
  al_entry_points.alGetSourcei(al_source_, AL_BUFFERS_QUEUED, &queued);
  al_fetch_error(__FILE__, __LINE__);
  for (ALint i = 0; i < queued; ++i) {
    ALuint buffer = 0;
    al_entry_points.alSourceUnqueueBuffers(al_source_, 1, &buffer);
    if (al_fetch_error(__FILE__, __LINE__) != AL_NO_ERROR) break;
  }
  for (ALuint buffer : buffers_) {
    if (!fill_buffer(buffer)) break;
    al_entry_points.alSourceQueueBuffers(al_source_, 1, &buffer);
    al_fetch_error(__FILE__, __LINE__);
  }
}

bool SoundStream::play() {
  if (!source_) return true;
  MutexLock hold(stream_lock_);
  if (!paused_.load()) {
    if (source_state() != AL_PLAYING) {
      paused_.store(false);
      finished_.store(false);
      if (fadein_time_ != 0) start_fade(FADE_IN);
      for (ALuint buffer : buffers_) {
        // A short sound may fill fewer than four buffers; the rest stay out of the queue.
        if (!fill_buffer(buffer)) break;
        al_entry_points.alSourceQueueBuffers(al_source_, 1, &buffer);
        al_fetch_error(__FILE__, __LINE__);
      }
      al_entry_points.alSourcePlay(al_source_);
      al_fetch_error(__FILE__, __LINE__);
    }
    return true;
  }
  seek(saved_position_);
  paused_.store(false);
  if (fadein_time_ == 0) {
    // A source that still plays goes on with the buffers it has; one that
    // ran dry would replay its old buffers, so it starts over from the
    // saved position.
    if (source_state() != AL_PLAYING) {
      refill_ring();
      al_entry_points.alSourcePlay(al_source_);
      al_fetch_error(__FILE__, __LINE__);
    }
  } else {
    // Nothing is restarted here: the next update_buffers refills the processed buffers and, if the
    // source has stopped, plays it again at the fade's gain.
    start_fade(FADE_IN);
  }
  return true;
}

void SoundStream::pause() {
  if (!source_) return;
  MutexLock hold(stream_lock_);
  if (paused_.load()) return;
  saved_position_ = tell();
  paused_.store(true);
  // Without a fade-out the OpenAL source is not stopped: update_buffers merely ceases to refill
  // it, and it plays out what is queued.
  if (fadeout_time_ != 0) start_fade(FADE_OUT);
}

void SoundStream::stop() {
  if (!source_) return;
  MutexLock hold(stream_lock_);
  // A paused stream has no use for a fade, so it ends at once. Otherwise finished_ stays false
  // until update_buffers has run the fade to its end.
  if (fadeout_time_ == 0 || paused_.load()) {
    al_entry_points.alSourceStop(al_source_);
    al_fetch_error(__FILE__, __LINE__);
    paused_.store(false);
    finished_.store(true);
    return;
  }
  // A fade-out already under way keeps its start; restarting it on each stop call would put off
  // the end.
  if (fade_state_.load(std::memory_order_acquire) != FADE_OUT) start_fade(FADE_OUT);
}

bool SoundStream::is_playing() {
  return source_ && source_state() == AL_PLAYING;
}

void SoundStream::set_pitch(float pitch) {
  pitch_.store(pitch);
  pitch_changed_.store(true);
}

int SoundStream::update_buffers() {
  if (!source_) return BUFFER_FINISHED;
  MutexLock hold(stream_lock_);
  if (finished_.load()) return BUFFER_FINISHED;
  const int fade = fade_state_.load(std::memory_order_acquire);
  // A paused stream that is still fading goes on below, since its gain must keep falling until the
  // fade ends.
  if (paused_.load() && fade == NOT_FADING) return BUFFER_UPDATED;

  // The state before refilling is compared with the one afterwards, to tell a sound that has ended
  // from one that ran dry.
  const ALint s0 = source_state();
  // The flag is cleared before the pitch is read, so a set_pitch in between raises it again and is
  // applied by the next update.
  if (pitch_changed_.exchange(false)) source_->set_al_pitch(al_source_, pitch_.load());

  const int32_t volume = volume_.load();
  // Frame time minus the fade's start: what a chronometer restarted at the
  // fade's start would read.
  float elapsed = 0.0f;
  if (fade != NOT_FADING) {
    const uint64_t start = fade_start_.load(std::memory_order_relaxed);
    const uint64_t now = frame_time();
    // The times are unsigned: with a start of 1010 and a now of 1000 the difference would wrap to
    // a huge number and end the fade immediately.
    elapsed = now > start ? static_cast<float>(now - start) : 0.0f;
  }
  int32_t gain = volume;
  if (fade == FADE_OUT) {
    if (elapsed >= static_cast<float>(fadeout_time_)) {
      end_fade(fade);
      source_->set_gain(al_source_, 0);
      al_entry_points.alSourceStop(al_source_);
      al_fetch_error(__FILE__, __LINE__);
      // This fade belonged to pause, so the stream lives on and can be resumed; a fade begun by
      // stop finishes it.
      if (paused_.load()) return BUFFER_UPDATED;
      finished_.store(true);
      return BUFFER_FINISHED;
    }
    // Volume 128, 50 ms into a 200 ms fade-out, gives 128 x 0.75 = 96; a fade-in at the same point
    // gives 32.
    gain = static_cast<int32_t>(static_cast<float>(volume) *
                                (kNeutral - elapsed / static_cast<float>(fadeout_time_)));
  } else if (fade == FADE_IN) {
    if (elapsed >= static_cast<float>(fadein_time_)) {
      end_fade(fade);
    } else {
      gain = static_cast<int32_t>(static_cast<float>(volume) *
                                  (elapsed / static_cast<float>(fadein_time_)));
    }
  }
  source_->set_gain(al_source_, gain);

  ALint processed = 0;
  al_entry_points.alGetSourcei(al_source_, AL_BUFFERS_PROCESSED, &processed);
  al_fetch_error(__FILE__, __LINE__);
  for (ALint i = 0; i < processed; ++i) {
    ALuint buffer = 0;
    al_entry_points.alSourceUnqueueBuffers(al_source_, 1, &buffer);
    if (al_fetch_error(__FILE__, __LINE__) != AL_NO_ERROR) return BUFFER_NOT_UPDATED;
    // A buffer the decoder cannot fill is not queued again, so at the end of the data the queue
    // shrinks until it is empty.
    if (fill_buffer(buffer)) {
      al_entry_points.alSourceQueueBuffers(al_source_, 1, &buffer);
      al_fetch_error(__FILE__, __LINE__);
    }
  }

  ALint queued = 0;
  al_entry_points.alGetSourcei(al_source_, AL_BUFFERS_QUEUED, &queued);
  const ALint s1 = source_state();
  // If the source was playing on entry, the caller is told to come again, even with an empty
  // queue; the end is reported by a later call that finds it stopped from the start.
  if (s1 == AL_PLAYING || queued < 1) {
    return s0 == AL_PLAYING ? BUFFER_NOT_UPDATED : BUFFER_FINISHED;
  }
  // Buffers are queued but the source stands still: it played everything before this call came, so
  // it has to be started again.
  al_entry_points.alSourcePlay(al_source_);
  al_fetch_error(__FILE__, __LINE__);
  return BUFFER_UPDATED;
}

#if defined(__x86_64__)
namespace {

// Sixteen frames a step where the processor has AVX2, the same arithmetic as
// the SSE2 step below; packs works per 128-bit lane, so the halves are put
// back in order before the store. Returns the frames done.
__attribute__((target("avx2"))) int32_t downmix16_avx2(uint8_t* bytes, int32_t frames) {
  const __m256i ones = _mm256_set1_epi16(1);
  int32_t k = 0;
  for (; k + 16 <= frames; k += 16) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 4 * k));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 4 * k + 32));
    // The logical shift yields 1 for a negative sample and 0 otherwise: -3 becomes (-3 + 1) >> 1 =
    // -1, while 5 becomes 2. The madd with ones then adds left and right, here to 1.
    a = _mm256_srai_epi16(_mm256_add_epi16(a, _mm256_srli_epi16(a, 15)), 1);
    b = _mm256_srai_epi16(_mm256_add_epi16(b, _mm256_srli_epi16(b, 15)), 1);
    const __m256i packed =
        _mm256_packs_epi32(_mm256_madd_epi16(a, ones), _mm256_madd_epi16(b, ones));
    // The pack leaves the 64-bit quarters as a low, b low, a high, b high; 0xD8 swaps the middle
    // two.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + 2 * k),
                        _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return k;
}

// Initialised before the processor model may have been read otherwise.
const bool has_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace
#endif

// format and byte_count are updated to describe the result: 4096 bytes of 16-bit stereo are 1024
// frames and become 2048 bytes of mono.
void SoundStream::downmix_to_mono(void* samples, ALenum& format, int32_t& byte_count) const {
  if (format == AL_FORMAT_STEREO8 && spatial_) {
    // Unsigned samples around 128, halved toward zero as the 16-bit ones.
    format = AL_FORMAT_MONO8;
    const int32_t frames = byte_count / 2;
    byte_count /= 2;
    auto* bytes = static_cast<uint8_t*>(samples);
    for (int32_t k = 0; k < frames; ++k) {
      const int left = bytes[2 * k] - 128;
      const int right = bytes[2 * k + 1] - 128;
      // The sum stays within a byte: two samples of 0 give 128 - 64 - 64 = 0, and two of 255 give
      // 128 + 63 + 63 = 254.
      bytes[k] = static_cast<uint8_t>(128 + left / 2 + right / 2);
    }
    return;
  }
  if (format != AL_FORMAT_STEREO16 || !spatial_) return;
  format = AL_FORMAT_MONO16;
  const int32_t frames = byte_count / 4;
  byte_count /= 2;
  auto* bytes = static_cast<uint8_t*>(samples);
  // Shared by the loops below, each taking over where the last one stopped: of 37 frames, AVX2
  // does 32, the eight-frame loop finds too few left and the last loop does 5.
  int32_t k = 0;
#if defined(__x86_64__)
  if (has_avx2) k = downmix16_avx2(bytes, frames);
#endif
#if defined(__SSE2__)
  // Eight frames a step: each sample halved toward zero (plus one for a
  // negative one before the arithmetic shift), the pairs summed by madd
  // and packed back. A step writes below what the next step reads.
  const __m128i ones = _mm_set1_epi16(1);
  for (; k + 8 <= frames; k += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * k));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * k + 16));
    a = _mm_srai_epi16(_mm_add_epi16(a, _mm_srli_epi16(a, 15)), 1);
    b = _mm_srai_epi16(_mm_add_epi16(b, _mm_srli_epi16(b, 15)), 1);
    const __m128i mono = _mm_packs_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, ones));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 2 * k), mono);
  }
#endif
  // memcpy reads: the bytes may come unaligned from a decoder's scratch.
  for (; k < frames; ++k) {
    int16_t lr[2];
    std::memcpy(lr, bytes + 4 * k, 4);
    // Division truncates toward zero just as the vector steps do, so a frame gets the same value
    // whichever loop handles it. Two samples of -32768 give -32768, which still fits.
    const auto mono = static_cast<int16_t>(lr[0] / 2 + lr[1] / 2);
    std::memcpy(bytes + 2 * k, &mono, 2);
  }
}
