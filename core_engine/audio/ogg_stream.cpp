/*
 * Plays Ogg Vorbis from memory: vorbisfile pulls compressed bytes through four callbacks over a
 * Cursor, and fill_buffer turns them into 16-bit samples for one OpenAL buffer at a time. The
 * constructor settles channels, rate and the number of usable links, and invalidates the stream if
 * any of the opening steps fails. After that open_ tells whether the decoder holds state, and
 * filling, seeking, telling and the destructor all depend on it. Looping happens inside a fill, so
 * one buffer can hold the end of a pass and the start of the next.
 */
#include "core_engine/audio/ogg_stream.h"

#include <cstring>
#include <limits>
#include <string>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// Returns bytes, which equal items because vorbisfile asks with a size of 1. With 100 bytes and
// the position at 90, a request for 8500 copies 10, and the next returns 0, the end of data.
size_t read_cursor(void* out, size_t size, size_t count, void* source) {
  auto* cursor = static_cast<OggStream::Cursor*>(source);
  size_t n = 0;
  if (__builtin_mul_overflow(size, count, &n)) n = std::numeric_limits<size_t>::max();
  const uint64_t left = cursor->size - cursor->position;
  if (n > left) n = static_cast<size_t>(left);
  if (n == 0) return 0;
  std::memcpy(out, cursor->bytes + cursor->position, n);
  cursor->position += n;
  return n;
}

int seek_cursor(void* source, ogg_int64_t offset, int whence) {
  auto* cursor = static_cast<OggStream::Cursor*>(source);
  int64_t base = 0;
  if (whence == SEEK_SET) {
    base = 0;
  } else if (whence == SEEK_CUR) {
    base = static_cast<int64_t>(cursor->position);
  } else if (whence == SEEK_END) {
    base = static_cast<int64_t>(cursor->size);
  } else {
    return 0;
  }
  int64_t target = 0;
  // An offset too large to add lands on the end its sign points to.
  if (__builtin_add_overflow(base, static_cast<int64_t>(offset), &target)) {
    target = offset < 0 ? 0 : static_cast<int64_t>(cursor->size);
  }
  // Kept inside the data: reads past either end would leave it.
  if (target < 0) target = 0;
  if (static_cast<uint64_t>(target) > cursor->size) target = static_cast<int64_t>(cursor->size);
  cursor->position = static_cast<uint64_t>(target);
  return 0;
}

// The bytes belong to the sound data, so vorbisfile has nothing to close.
int close_cursor(void*) {
  return 0;
}

long tell_cursor(void* source) {
  return static_cast<long>(static_cast<OggStream::Cursor*>(source)->position);
}

}  // namespace

ov_callbacks OggStream::cursor_callbacks() {
  return ov_callbacks{read_cursor, seek_cursor, close_cursor, tell_cursor};
}

// Link indexes start at 0, so the index of the first differing link is also the number of playable
// ones: with stereo, stereo, mono it returns 2 and the log speaks of link 3 of 3. Returns 0 if the
// first link has no info.
long playable_ogg_links(OggVorbis_File* file) {
  const long links = ov_streams(file);
  const vorbis_info* first = ov_info(file, 0);
  if (!first) return 0;
  for (long i = 1; i < links; ++i) {
    const vorbis_info* link = ov_info(file, static_cast<int>(i));
    if (link && link->channels == first->channels && link->rate == first->rate) continue;
    log_message("Error opening audio stream\n", "Sound Manager", Logger::ERROR_SEVERE, __FILE__,
                __LINE__);
    log_message("Ogg link " + std::to_string(i + 1) + " of " + std::to_string(links) +
                    (link ? " has " + std::to_string(link->channels) + " channels at " +
                                std::to_string(link->rate) + " Hz"
                          : std::string(" cannot be read")) +
                    ", the first " + std::to_string(first->channels) + " at " +
                    std::to_string(first->rate) + " Hz: the sound ends before it\n",
                "Sound Manager", Logger::WARNING, __FILE__, __LINE__);
    return i;
  }
  return links;
}

bool is_ogg_data(const SoundData* data) {
  if (!data) return false;
  // Stays in scope until the test is over, since the cursor points into its bytes.
  const SoundData::View view = data->share();
  if (!view.bytes) return false;
  OggStream::Cursor cursor{view.bytes, view.size, 0};
  auto file = std::make_unique<OggVorbis_File>();
  const bool ok =
      ov_test_callbacks(&cursor, file.get(), nullptr, 0, OggStream::cursor_callbacks()) == 0;
  // A failed test clears its own state.
  if (ok) ov_clear(file.get());
  return ok;
}

OggStream::OggStream(SoundData* data, const SoundRequest& request) : SoundStream(request) {
  set_sound_data(data);
  if (!is_valid()) return;
  if (view_.bytes) cursor_ = Cursor{view_.bytes, view_.size, 0};
  file_ = std::make_unique<OggVorbis_File>();
  // vorbisfile keeps the address of cursor_ for every later read, so this object must not move
  // while the decoder is open.
  open_ = cursor_.bytes &&
          ov_open_callbacks(&cursor_, file_.get(), nullptr, 0, cursor_callbacks()) == 0;
  const vorbis_info* info = open_ ? ov_info(file_.get(), 0) : nullptr;
  if (!info) {
    log_message("Error opening audio stream\n", "Sound Manager", Logger::ERROR_SEVERE, __FILE__,
                __LINE__);
    invalidate();
    return;
  }
  channels_ = info->channels;
  rate_ = info->rate;
  if (channels_ < 1 || channels_ > 2) {
    // The stereo format would mislabel three or more channels.
    log_message("Error opening audio stream\n", "Sound Manager", Logger::ERROR_SEVERE, __FILE__,
                __LINE__);
    ov_clear(file_.get());
    // Keeps the destructor from clearing the decoder a second time.
    open_ = false;
    invalidate();
    return;
  }
  format_ = channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  links_ = playable_ogg_links(file_.get());
  // Opening a chain scans every link and can leave the decoder past the
  // first: the first play starts where every replay does.
  if (ov_streams(file_.get()) > 1) ov_raw_seek(file_.get(), 0);
  get_source()->set_gain(get_al_source(), get_volume());
  get_source()->set_al_pitch(get_al_source(), get_pitch());
}

OggStream::~OggStream() {
  if (open_) ov_clear(file_.get());
}

bool OggStream::fill_buffer(ALuint buffer) {
  if (!open_) return false;
  SoundManager* manager = SoundManager::get_singleton_instance();
  int32_t size = manager ? manager->get_sound_config().buffer_size : 0;
  // Rounds down to whole 4-byte stereo frames, which also suit mono: 4098 becomes 4096.
  size -= size % 4;
  if (size <= 0) return false;
  uint8_t* scratch = nullptr;
  // A positive size implies a manager, so it needs no null test here.
  if (SoundManager::is_sound_thread()) {
    scratch = manager->get_decode_buffer(static_cast<size_t>(size));
  } else {
    own_scratch_.resize(static_cast<size_t>(size));
    scratch = own_scratch_.data();
  }
  int32_t filled = 0;
  // A rewind that yields nothing would loop for ever.
  bool rewound_empty = false;
  const int32_t frame = 2 * channels_;
  // Less room than a frame makes ov_read fail: the fill ends with what it
  // holds.
  while (size - filled >= frame) {
    int bitstream = 0;
    long r = ov_read(file_.get(), reinterpret_cast<char*>(scratch + filled), size - filled, 0, 2, 1,
                     &bitstream);
    if (r < 0) return false;
    // A link in another format ends the sound; its samples are dropped.
    if (r > 0 && bitstream >= links_) r = 0;
    if (r > 0) {
      filled += static_cast<int32_t>(r);
      rewound_empty = false;
      continue;
    }
    // loops_ counts passes: with 2, the first end lowers it to 1 and rewinds, the second lowers it
    // to 0, and the next read finds the end again and stops. Both 0 and 1 play once, and a
    // negative count is never lowered, so it repeats without end.
    if (loops_ == 0 || rewound_empty) break;
    if (loops_ > 0 && --loops_ == 0) continue;
    if (ov_time_seek(file_.get(), 0.0) != 0) break;
    rewound_empty = true;
  }
  // A partly filled last buffer still counts as success; the end is reported by the following
  // fill, which decodes nothing.
  if (filled == 0) return false;
  // A local copy, so that format_ keeps the file's own layout for the next fill.
  ALenum format = format_;
  downmix_to_mono(scratch, format, filled);
  al_entry_points.alBufferData(buffer, format, scratch, filled, static_cast<ALsizei>(rate_));
  al_fetch_error(__FILE__, __LINE__);
  return true;
}

void OggStream::seek(double seconds) {
  if (open_) ov_time_seek(file_.get(), seconds);
}

// The decoder's position, which runs ahead of what is heard by whatever is still queued.
double OggStream::tell() {
  return open_ ? ov_time_tell(file_.get()) : 0.0;
}
