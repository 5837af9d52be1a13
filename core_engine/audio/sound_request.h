#pragma once

#include <cstdint>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// One request to play a sound, queued for the sound thread. Its record form
// uses the field names as keys.
class SoundRequest {
 public:
  static constexpr int32_t INFINITE_LOOP = -1;
  static constexpr int32_t PLAY_ONCE = 0;

  DynamicDataStruct to_dds() const;
  // Fields the record lacks, or holds with another type, keep their values.
  void from_dds(const DynamicDataStruct& record);

  bool operator==(const SoundRequest& other) const = default;

  int32_t sound_id = 0;
  int32_t source_id = 0;
  bool play_delayed = false;
  int32_t loops = PLAY_ONCE;
  int32_t vol = 128;
  bool spatial = true;
  int32_t fadein_time = 0;
  int32_t fadeout_time = 0;
  float pitch = 1.0f;
  bool play_raw = false;
  int32_t rate = -1;
  int32_t channels = -1;
};
