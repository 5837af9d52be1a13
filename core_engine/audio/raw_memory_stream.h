#pragma once

#include <AL/al.h>

#include <cstdint>
#include <vector>

#include "core_engine/audio/sound_stream.h"
#include "core_engine/platform/stopwatch.h"

class SoundData;
class SoundRequest;

// Plays 16-bit PCM that a producer appends to the data while it plays, at
// the request's rate and channel count. Each fill takes up to 8192 bytes
// under the source's lock: owned data loses them from its front, data the
// stream does not own is read on from the stream's own position. With
// nothing to take it queues silence until the release-source flag is set.
class RawMemoryStream : public SoundStream {
 public:
  static constexpr int32_t kChunkBytes = 8192;
  // Seconds to milliseconds, the unit of the stopwatch term of tell.
  static constexpr float kSecondsToTell = 1000.0f;

  RawMemoryStream(SoundData* data, const SoundRequest& request);

  bool fill_buffer(ALuint buffer) override;
  // Raw data cannot be repositioned.
  void seek(double) override {}
  // Milliseconds played, estimated from the chunks taken.
  double tell() override;

  uint32_t get_chunks_taken() const { return chunks_taken_; }
  uint64_t get_consumed() const { return consumed_; }
  uint64_t get_read_position() const { return read_position_; }

 private:
  // Under the source's lock: the next chunk into block_; its size.
  int32_t take_chunk();

  Stopwatch stopwatch_;
  int32_t sample_rate_ = 0;
  uint32_t chunks_taken_ = 0;
  uint32_t last_chunk_size_ = 0;
  uint64_t consumed_ = 0;
  // Where the next chunk starts in data the stream does not own.
  uint64_t read_position_ = 0;
  std::vector<uint8_t> block_;
};
