#pragma once

#include <cstdint>
#include <string>

#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_data_holder.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// A SOUND resource ("resource_SOUND"). Ogg Vorbis is decoded once, at load,
// into an in-memory RIFF WAVE file (16-bit PCM, 44-byte header) and the
// packed resource is let go; WAVE and raw data stay as they came, inside
// the packed resource.
class ResourceSound : public ResourceEntity, public SoundDataHolder {
 public:
  // Bytes a decoded WAVE file may reach: a few kilobytes of Vorbis can
  // decode to gigabytes, and the WAVE sizes are 32-bit.
  static constexpr uint64_t kDefaultDecodeLimit = uint64_t{256} << 20;

  explicit ResourceSound(uint64_t decode_limit = kDefaultDecodeLimit);
  ~ResourceSound() override;

  bool initialize_resource(bool with_errors) override;
  void initialize_dummy() override;

  // The initialisation proper, from the packed record ("filename",
  // "file_in_buffer"), which must outlive the sound while it borrows from
  // it. False when Ogg data cannot be opened or decoded (past the limit
  // too); the sound then keeps the Ogg data.
  bool load_sound(const DynamicDataStruct& packed, bool with_errors);

  SoundData* get_sound_data() override { return &data_; }
  const std::string& get_filename() const { return filename_; }

 private:
  bool decode_to_wave();

  std::string filename_;
  SoundData data_;
  bool decode_to_wave_ = true;
  uint64_t decode_limit_;
};
