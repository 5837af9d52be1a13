#pragma once

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/audio/sound_stream.h"

class SoundData;
class SoundRequest;

// Whether vorbisfile can open the data. Reads through a position of its
// own rather than the data's cursor, so the sound thread and a caller of
// play_sound_stream may test the same data at once.
bool is_ogg_data(const SoundData* data);

// How many links, from the first, share the first link's channel count and
// rate: a sound ends before the first link that changes them, which would
// play in another layout or speed. Logs when it cuts a chain.
long playable_ogg_links(OggVorbis_File* file);

// Decodes Ogg Vorbis data in memory through vorbisfile callbacks that read
// at this stream's own position, so several streams can play one data at
// once. Fills on the sound thread share the manager's decode scratch; a
// fill on any other thread uses the stream's own. Only mono and stereo
// files play (OpenAL is handed them as MONO16 or STEREO16); a chain plays
// up to the first link in another format.
class OggStream : public SoundStream {
 public:
  OggStream(SoundData* data, const SoundRequest& request);
  ~OggStream() override;

  bool fill_buffer(ALuint buffer) override;
  void seek(double seconds) override;
  double tell() override;

  int get_channels() const { return channels_; }
  long get_rate() const { return rate_; }
  long get_playable_links() const { return links_; }

  // The callbacks: a read position kept inside `size` bytes.
  struct Cursor {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
  };
  static ov_callbacks cursor_callbacks();

 private:
  Cursor cursor_;
  std::unique_ptr<OggVorbis_File> file_;
  bool open_ = false;
  int channels_ = 0;
  long rate_ = 0;
  long links_ = 0;
  std::vector<uint8_t> own_scratch_;
};
