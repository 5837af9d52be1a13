#include "core_engine/audio/resource_types/resource_sound.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core_engine/audio/ogg_stream.h"
#include "core_engine/audio/resource_types/packed_sound_file.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"

namespace {

constexpr size_t kHeaderSize = 44;
constexpr int kReadStep = 16384;
// 36 + data size must fit the header's 32-bit field.
constexpr uint64_t kWaveMax = uint64_t{0xFFFFFFFF} - 36 + kHeaderSize;

// vorbisfile reads the sound's data through its cursor, kept inside
// [0, size] whatever the seeks ask.
size_t read_data(void* out, size_t size, size_t count, void* source) {
  auto* data = static_cast<SoundData*>(source);
  if (size == 0 || count > SIZE_MAX / size) return 0;
  return static_cast<size_t>(data->read(out, static_cast<uint64_t>(size) * count));
}

int seek_data(void* source, ogg_int64_t offset, int whence) {
  auto* data = static_cast<SoundData*>(source);
  const int64_t size = static_cast<int64_t>(data->get_size());
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<int64_t>(data->get_cursor());
      break;
    case SEEK_END:
      base = size;
      break;
    default:
      return 0;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, static_cast<int64_t>(offset), &target)) target = size;
  data->set_cursor(static_cast<uint64_t>(std::clamp<int64_t>(target, 0, size)));
  return 0;
}

int close_data(void*) {
  return 0;
}

long tell_data(void* source) {
  return static_cast<long>(static_cast<SoundData*>(source)->get_cursor());
}

const ov_callbacks kCallbacks = {read_data, seek_data, close_data, tell_data};

// An OggVorbis_File that is cleared when it goes, once opened.
class VorbisFile {
 public:
  VorbisFile() { std::memset(&file, 0, sizeof file); }
  ~VorbisFile() { reset(); }
  VorbisFile(const VorbisFile&) = delete;
  VorbisFile& operator=(const VorbisFile&) = delete;

  void reset() {
    if (open) ov_clear(&file);
    open = false;
  }

  OggVorbis_File file;
  bool open = false;
};

void put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  put16(at, v & 0xFFFF);
  put16(at + 2, v >> 16);
}

void write_header(uint8_t* at, uint32_t channels, uint32_t rate, uint32_t data_size) {
  std::memcpy(at, "RIFF", 4);
  put32(at + 4, 36 + data_size);
  std::memcpy(at + 8, "WAVE", 4);
  std::memcpy(at + 12, "fmt ", 4);
  put32(at + 16, 16);
  put16(at + 20, 1);
  put16(at + 22, channels);
  put32(at + 24, rate);
  put32(at + 28, rate * channels * 2);
  put16(at + 32, channels * 2);
  put16(at + 34, 16);
  std::memcpy(at + 36, "data", 4);
  put32(at + 40, data_size);
}

}  // namespace

ResourceSound::ResourceSound(uint64_t decode_limit)
    : decode_limit_(std::min(decode_limit, kWaveMax)) {}

ResourceSound::~ResourceSound() = default;

bool ResourceSound::initialize_resource(bool with_errors) {
  const Resource* packed = get_resource();
  if (!packed) return false;
  const bool ok = load_sound(*packed, with_errors);
  // The sound holds a copy of the file or its decoded WAVE.
  release_resource();
  return ok;
}

void ResourceSound::initialize_dummy() {
  set_header("SOUND", 0, "error sound");
}

void ResourceSound::on_resource_reloaded() {
  if (const Resource* packed = get_resource()) load_sound(*packed, false);
  release_resource();
}

bool ResourceSound::load_sound(const DynamicDataStruct& packed, bool with_errors) {
  if (with_errors) {
    log_message("Initializing a sound with errors.\n", "Resource Sound", Logger::ERROR_SEVERE,
                __FILE__, __LINE__);
  }
  SoundData file;
  read_packed_sound_file(packed, filename_, file);
  decode_to_wave_ = true;
  const bool ok = file.get_size() == 0 || decode_ogg(file);
  file.set_cursor(0);
  // The sound thread may be taking a view of the old bytes right now.
  data_.replace(std::move(file));
  return ok;
}

bool ResourceSound::decode_ogg(SoundData& file) {
  VorbisFile vorbis;
  // Everything is read through the cursor, once: handing the bytes over as
  // already read as well would show the decoder the data twice.
  file.set_cursor(0);
  if (ov_test_callbacks(&file, &vorbis.file, nullptr, 0, kCallbacks) != 0) {
    // Not Ogg Vorbis: WAVE and raw data stay as they are.
    return true;
  }
  vorbis.open = true;
  // Completing the test open reads the rest of the links, as a full open
  // would, without parsing the first headers again.
  if (ov_test_open(&vorbis.file) != 0) {
    // A failed open has cleared the state itself.
    vorbis.open = false;
    log_message("Error opening audio stream\n", "Sound Manager", Logger::ERROR_SEVERE, __FILE__,
                __LINE__);
    return false;
  }
  if (!decode_to_wave_) return true;

  const vorbis_info* info = ov_info(&vorbis.file, 0);
  if (!info || info->channels < 1 || info->channels > 2) {
    // Streams play mono and stereo only.
    log_message("Error opening audio stream\n", "Sound Manager", Logger::ERROR_SEVERE, __FILE__,
                __LINE__);
    return false;
  }
  // The WAVE has the first link's format: the links after one that changes
  // it are left out.
  const long links = playable_ogg_links(&vorbis.file);
  // The open scanned every link and can leave the decoder past the first.
  if (ov_streams(&vorbis.file) > 1 && ov_raw_seek(&vorbis.file, 0) != 0) return false;
  SoundData wave;
  uint8_t header[kHeaderSize] = {};
  if (!wave.append(header, kHeaderSize, decode_limit_)) return false;
  for (;;) {
    // Decoded straight into the WAVE; past the limit the sound fails like
    // a damaged stream.
    const uint64_t room = std::min<uint64_t>(kReadStep, decode_limit_ - wave.get_size());
    uint8_t* out = room > 0 ? wave.prepare_append(room, decode_limit_) : nullptr;
    char spare[4];
    int bitstream = 0;
    const long got = out ? ov_read(&vorbis.file, reinterpret_cast<char*>(out),
                                   static_cast<int>(room), 0, 2, 1, &bitstream)
                         : ov_read(&vorbis.file, spare, sizeof spare, 0, 2, 1, &bitstream);
    if (got < 0 || (!out && got > 0 && bitstream < links)) return false;
    if (got == 0 || bitstream >= links) {
      const uint32_t data_size = static_cast<uint32_t>(wave.get_size() - kHeaderSize);
      write_header(wave.get_bytes(), static_cast<uint32_t>(info->channels),
                   static_cast<uint32_t>(info->rate), data_size);
      vorbis.reset();
      file = std::move(wave);
      decode_to_wave_ = false;
      return true;
    }
    wave.commit(static_cast<uint64_t>(got));
  }
}
