#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core_engine/audio/resource_types/resource_sound.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/resource_system/resource.h"

// libvorbisfile loses a few bytes when a chained link's headers are broken.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbisfile.so\n";
}

namespace {

uint32_t le32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

// Input: the "file_in_buffer" of a downloaded SOUND resource. Whatever it
// holds, the sound either keeps its own copy of the bytes as they came or
// holds a WAVE file whose header matches its size, never past the decode
// limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  constexpr uint64_t kLimit = 4 << 20;
  Resource packed;
  packed.set_id(1);
  packed.set_name("SOUND");
  packed.set_str_var("filename", "fuzz.ogg");
  packed.set_data_var("file_in_buffer", data, static_cast<int32_t>(size));
  const auto* stored = static_cast<const uint8_t*>(packed.get_data_var("file_in_buffer"));

  ResourceSound sound(kLimit);
  sound.load_sound(packed, false);
  const SoundData* result = sound.get_sound_data();
  // Never the packed record's bytes: the sound outlives them.
  if (!result->is_owned() || (size > 0 && result->get_bytes() == stored)) std::abort();
  if (result->get_size() == size &&
      (size == 0 || std::memcmp(result->get_bytes(), data, size) == 0))
    return 0;
  const uint64_t n = result->get_size();
  const uint8_t* wave = result->get_bytes();
  if (n < 44 || n > kLimit) std::abort();
  if (std::memcmp(wave, "RIFF", 4) != 0 || std::memcmp(wave + 36, "data", 4) != 0) std::abort();
  if (le32(wave + 40) != n - 44 || le32(wave + 4) != n - 8) std::abort();
  return 0;
}
