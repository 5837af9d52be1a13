#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/audio/ogg_stream.h"
#include "core_engine/audio/sound_data.h"
#include "tests/support/null_sound_source.h"

// libvorbisfile loses a few bytes when a chained link's headers are broken.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbisfile.so\n";
}

// Input: a sound's bytes as downloaded, read by vorbisfile through the
// stream's callbacks. Testing, opening, decoding, looping and seeking never
// read outside the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  NullSoundSource& al = NullSoundSource::get();
  if (!al.ready()) return 0;
  SoundData data;
  data.borrow(bytes, size);
  const bool recognised = is_ogg_data(&data);
  OggStream stream(&data, al.request(1, size % 2 == 0));
  // The test reads only the first link's headers: a later broken link can
  // still fail the open.
  if (stream.is_valid() && !recognised) std::abort();
  if (!stream.is_valid()) return 0;
  for (int i = 0; i < 16 && stream.fill_buffer(al.buffer()); ++i) {
  }
  stream.seek(0.25);
  stream.fill_buffer(al.buffer());
  return 0;
}
