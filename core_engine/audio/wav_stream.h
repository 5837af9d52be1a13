#pragma once

#include <AL/al.h>

#include <cstdint>
#include <vector>

#include "core_engine/audio/sound_stream.h"

class SoundData;
class SoundRequest;

// At least 12 bytes starting "RIFF" with "WAVE" at byte 8.
bool is_wav_data(const SoundData* data);

// Plays the "data" chunk of a RIFF WAVE file in memory: 8- or 16-bit PCM
// (plain or extensible), mono or stereo; any other format leaves the stream
// invalid. The chunk walk follows the RIFF pad byte after odd-sized chunks
// and is bounded by the bytes present: a "data" size past the end is cut to
// them, a "fmt " chunk shorter than its 16 bytes or a byte rate of 0 leaves
// the stream invalid.
class WavStream : public SoundStream {
 public:
  WavStream(SoundData* data, const SoundRequest& request);

  bool fill_buffer(ALuint buffer) override;
  void seek(double seconds) override;
  double tell() override;

  uint64_t get_payload_start() const { return payload_start_; }
  uint32_t get_payload_size() const { return payload_size_; }
  uint32_t get_payload_position() const { return payload_position_; }
  uint32_t get_sample_rate() const { return sample_rate_; }
  uint32_t get_byte_rate() const { return byte_rate_; }

 private:
  // Walks the chunks; false when "fmt " or "data" is missing or unusable.
  bool read_chunks();

  uint64_t payload_start_ = 0;
  uint32_t payload_size_ = 0;
  uint32_t payload_position_ = 0;
  uint32_t sample_rate_ = 0;
  uint32_t byte_rate_ = 0;
  // Reused by every fill; fills run under the stream lock.
  std::vector<uint8_t> block_;
};
