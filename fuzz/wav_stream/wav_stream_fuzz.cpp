#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/wav_stream.h"
#include "tests/support/null_sound_source.h"

// Input: a sound's bytes as downloaded. The chunk walk and the looping fills
// stay inside them (ASan watches the copies); a valid stream's payload lies
// wholly inside the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  NullSoundSource& al = NullSoundSource::get();
  if (!al.ready()) return 0;
  SoundData data;
  data.borrow(bytes, size);
  // Stereo inputs take the mono downmix as well.
  WavStream stream(&data, al.request(2, size % 2 == 0));
  if (!stream.is_valid()) return 0;
  if (stream.get_payload_start() + stream.get_payload_size() > size) std::abort();
  for (int i = 0; i < 8 && stream.fill_buffer(al.buffer()); ++i) {
  }
  stream.seek(0.5);
  if (stream.get_payload_position() > stream.get_payload_size()) std::abort();
  stream.fill_buffer(al.buffer());
  return 0;
}
