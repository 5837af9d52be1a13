/*
 * Turns a RIFF WAVE image held in memory into OpenAL buffers. The constructor walks the chunks
 * once and records the sample format and where the samples lie. After that fill_buffer copies from
 * a moving read position, wrapping for loops, while seek and tell convert between that position
 * and seconds through the byte rate. A refused file keeps a payload size of 0, on which
 * fill_buffer returns false.
 */
#include "core_engine/audio/wav_stream.h"

#include <algorithm>
#include <cstring>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/misc/logging/logger.h"

namespace {

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
  // Widened before the shift: as an int, a top byte of 0x80 or more would be shifted into the sign
  // bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint64_t kChunkHeader = 8;
constexpr uint64_t kFormatBytes = 16;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// An extensible "fmt " names its sample format by a GUID at this offset.
constexpr uint64_t kSubFormatAt = 24;
constexpr uint64_t kExtensibleBytes = 40;
// The GUID of PCM after its first two bytes (the format tag, 1).
constexpr uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// PCM, plainly or through the extensible header.
bool is_pcm(const uint8_t* payload, uint64_t chunk_size, uint64_t room) {
  // The caller has already checked that the 16 basic format bytes are present.
  const uint16_t tag = le16(payload);
  if (tag == kFormatPcm) return true;
  // The GUID ends at byte 40 (24 + 16), so both the declared size and the bytes really present
  // must reach that far.
  if (tag != kFormatExtensible || chunk_size < kExtensibleBytes || room < kExtensibleBytes) {
    return false;
  }
  const uint8_t* guid = payload + kSubFormatAt;
  return le16(guid) == kFormatPcm && std::memcmp(guid + 2, kPcmGuidTail, 14) == 0;
}

}  // namespace

bool is_wav_data(const SoundData* data) {
  if (!data) return false;
  const SoundData::View view = data->share();
  if (!view.bytes || view.size < 12) return false;
  return std::memcmp(view.bytes, "RIFF", 4) == 0 && std::memcmp(view.bytes + 8, "WAVE", 4) == 0;
}

WavStream::WavStream(SoundData* data, const SoundRequest& request) : SoundStream(request) {
  set_sound_data(data);
  if (!is_valid()) return;
  if (!read_chunks()) {
    // Nothing of a refused file is ever handed on.
    payload_size_ = 0;
    log_message("Error opening riff wave audio stream\n", "Sound Manager", Logger::ERROR_SEVERE,
                __FILE__, __LINE__);
    invalidate();
    return;
  }
  get_source()->set_gain(get_al_source(), get_volume());
  get_source()->set_al_pitch(get_al_source(), get_pitch());
}

bool WavStream::read_chunks() {
  const uint8_t* bytes = view_.bytes;
  const uint64_t size = view_.size;
  if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
      std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool have_format = false;
  bool have_data = false;
  bool pcm = false;
  uint16_t channels = 0;
  uint16_t bits = 0;
  // 64-bit offsets: a chunk size near 4 GiB must not wrap the walk.
  uint64_t at = 12;
  // Stops as soon as both chunks are found, in either order; the second test keeps the 8 header
  // bytes inside the file.
  while (!(have_format && have_data) && at + kChunkHeader <= size) {
    const uint8_t* id = bytes + at;
    const uint64_t chunk_size = le32(bytes + at + 4);
    const uint64_t payload = at + kChunkHeader;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (chunk_size < kFormatBytes || payload + kFormatBytes > size) return false;
      pcm = is_pcm(bytes + payload, chunk_size, size - payload);
      channels = le16(bytes + payload + 2);
      sample_rate_ = le32(bytes + payload + 4);
      byte_rate_ = le32(bytes + payload + 8);
      bits = le16(bytes + payload + 14);
      have_format = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      payload_start_ = payload;
      // A "data" chunk that declares 1000 bytes with 600 left in the file gives a payload of 600.
      payload_size_ = static_cast<uint32_t>(std::min(chunk_size, size - payload));
      have_data = true;
    }
    // A chunk of odd size is followed by a pad byte.
    at = payload + chunk_size + (chunk_size & 1);
  }
  if (!have_format || !have_data || byte_rate_ == 0) return false;
  // What OpenAL takes: 8- or 16-bit PCM, mono or stereo. Anything else
  // would play as noise of the wrong length.
  if (!pcm || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return false;
  if (bits == 8) {
    format_ = channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
  } else {
    format_ = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  }
  // OpenAL takes whole sample frames only.
  const uint32_t frame = channels * bits / 8;
  // For 16-bit stereo a frame is 2 * 16 / 8 = 4 bytes, so a payload of 1003 bytes becomes 1000.
  payload_size_ -= payload_size_ % frame;
  return true;
}

bool WavStream::fill_buffer(ALuint buffer) {
  SoundManager* manager = SoundManager::get_singleton_instance();
  int32_t size = manager ? manager->get_sound_config().buffer_size : 0;
  // 4 bytes is the largest frame accepted by read_chunks, so a block of this size ends on a frame
  // boundary in all four formats.
  size -= size % 4;
  if (size <= 0 || payload_size_ == 0) return false;
  block_.resize(static_cast<size_t>(size));
  const uint8_t* payload = view_.bytes + payload_start_;
  int32_t filled = 0;
  // One block may span the end of the payload. With 100 bytes, position 80, loops_ 2 and a 64-byte
  // block, 20 bytes are copied, loops_ drops to 1, and 44 more come from the start.
  while (filled < size) {
    const uint32_t n =
        std::min(payload_size_ - payload_position_, static_cast<uint32_t>(size - filled));
    std::memcpy(block_.data() + filled, payload + payload_position_, n);
    payload_position_ += n;
    filled += static_cast<int32_t>(n);
    if (payload_position_ >= payload_size_) {
      // A positive count drops at the end of a pass and 0 ends the sound; a negative count is left
      // alone and repeats without end. At the end the position stays there, so the next fill
      // copies nothing and returns false.
      if (loops_ > 0) --loops_;
      if (loops_ == 0) break;
      payload_position_ = 0;
    }
  }
  if (filled == 0) return false;
  // The downmix works on local copies, so format_ still describes the payload at the next fill.
  ALenum format = format_;
  downmix_to_mono(block_.data(), format, filled);
  al_entry_points.alBufferData(buffer, format, block_.data(), filled,
                               static_cast<ALsizei>(sample_rate_));
  al_fetch_error(__FILE__, __LINE__);
  return true;
}

void WavStream::seek(double seconds) {
  // At 44100 bytes per second, 1.5 seconds give position 66150. The negated test below also sends
  // a NaN to 0.
  const double position = static_cast<double>(byte_rate_) * seconds;
  // Kept inside the payload: a position past it would read past the data.
  if (!(position > 0.0)) {
    payload_position_ = 0;
  } else if (position >= static_cast<double>(payload_size_)) {
    payload_position_ = payload_size_;
  } else {
    payload_position_ = static_cast<uint32_t>(position);
  }
}

// Measures what fill_buffer has copied out, not what has been heard.
double WavStream::tell() {
  if (byte_rate_ == 0) return 0.0;
  return static_cast<double>(payload_position_) / static_cast<double>(byte_rate_);
}
