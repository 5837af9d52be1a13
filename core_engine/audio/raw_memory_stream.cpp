/*
 * Streams raw 16-bit samples that a producer may still be appending to. Each fill takes at most
 * one chunk under the source's lock and hands it to OpenAL; when no whole frame is waiting it
 * plays silence instead, so the stream ends only once its source is marked for release. The chunk
 * counters kept while taking data are what tell works from.
 */
#include "core_engine/audio/raw_memory_stream.h"

#include <algorithm>
#include <cstring>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"

RawMemoryStream::RawMemoryStream(SoundData* data, const SoundRequest& request)
    : SoundStream(request), block_(kChunkBytes) {
  set_sound_data(data, false);
  sample_rate_ = request.rate;
  format_ = request.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  stopwatch_.start();
  if (!is_valid()) return;
  get_source()->set_gain(get_al_source(), get_volume());
  get_source()->set_al_pitch(get_al_source(), get_pitch());
}

int32_t RawMemoryStream::take_chunk() {
  if (get_release_source() || !data_) return 0;
  if (data_->is_owned() && read_position_ > 0) {
    // The producer's append copied borrowed bytes into storage of their
    // own: what was already played goes from the front.
    data_->remove_front(read_position_);
    read_position_ = 0;
  }
  const uint64_t size = data_->get_size();
  const uint64_t available = size > read_position_ ? size - read_position_ : 0;
  auto count = static_cast<int32_t>(std::min<uint64_t>(available, kChunkBytes));
  // OpenAL takes whole sample frames; a partial one waits for its rest.
  count -= count % (format_ == AL_FORMAT_STEREO16 ? 4 : 2);
  if (count == 0) return 0;
  // Adds the previous chunk, not this one, and the first chunk is never recorded: after chunks A,
  // B and C the total is B's size.
  consumed_ += last_chunk_size_;
  std::memcpy(block_.data(), data_->get_bytes() + read_position_, static_cast<size_t>(count));
  // Owned storage shrinks from the front, so read_position_ stays 0; borrowed bytes stay put and
  // the position advances.
  if (data_->is_owned()) {
    data_->remove_front(static_cast<uint64_t>(count));
  } else {
    read_position_ += static_cast<uint64_t>(count);
  }
  ++chunks_taken_;
  if (chunks_taken_ >= 2) {
    last_chunk_size_ = static_cast<uint32_t>(count);
    stopwatch_.restart();
  }
  return count;
}

bool RawMemoryStream::fill_buffer(ALuint buffer) {
  SoundSource* source = get_source();
  if (!source) return false;
  source->lock();
  int32_t count = take_chunk();
  source->unlock();
  if (count == 0) {
    // After release take_chunk gives nothing even if bytes remain, so unplayed data is dropped.
    if (get_release_source()) return false;
    std::fill(block_.begin(), block_.end(), uint8_t{0});
    count = kChunkBytes;
  }
  ALenum format = format_;
  downmix_to_mono(block_.data(), format, count);
  al_entry_points.alBufferData(buffer, format, block_.data(), count, sample_rate_);
  al_fetch_error(__FILE__, __LINE__);
  return true;
}

double RawMemoryStream::tell() {
  const double watch =
      chunks_taken_ >= 2 ? static_cast<double>(stopwatch_.get_elapsed() / 1000) : 0.0;
  const float bytes_per_frame = format_ == AL_FORMAT_STEREO16 ? 4.0f : 2.0f;
  // Without a positive rate the division below has no meaning.
  if (sample_rate_ <= 0) return watch;
  return watch +
         static_cast<double>(static_cast<float>(consumed_) /
                             (bytes_per_frame * static_cast<float>(sample_rate_)) * kSecondsToTell);
}
