#pragma once

#include <cstdint>
#include <string>

#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_data_holder.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// A SOUND resource ("resource_SOUND"). Ogg Vorbis is decoded once, at load,
// into an in-memory RIFF WAVE file (16-bit PCM, 44-byte header); WAVE and
// raw data are kept as they came. Either way the sound holds its own bytes
// and lets the packed resource go; a reload swaps in the new sound while
// streams started before it play the old one to its end.
class ResourceSound : public ResourceEntity, public SoundDataHolder {
 public:
  // Bytes a decoded WAVE file may reach: a few kilobytes of Vorbis can
  // decode to gigabytes, and the WAVE sizes are 32-bit.
  static constexpr uint64_t kDefaultDecodeLimit = uint64_t{256} << 20;

  explicit ResourceSound(uint64_t decode_limit = kDefaultDecodeLimit);
  ~ResourceSound() override;

  bool initialize_resource(bool with_errors) override;
  void initialize_dummy() override;
  void on_resource_reloaded() override;

  // The initialisation proper, from the packed record ("filename",
  // "file_in_buffer"). False when Ogg data cannot be opened or decoded
  // (past the limit too); the sound then keeps the Ogg data.
  bool load_sound(const DynamicDataStruct& packed, bool with_errors);

  SoundData* get_sound_data() override { return &data_; }
  const std::string& get_filename() const { return filename_; }

 private:
  // Replaces an Ogg Vorbis file with its WAVE; other data stays. False
  // when the Ogg cannot be opened or decoded.
  bool decode_ogg(SoundData& file);

  std::string filename_;
  SoundData data_;
  bool decode_to_wave_ = true;
  uint64_t decode_limit_;
};
