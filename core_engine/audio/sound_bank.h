#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core_engine/misc/basic_types/name_map.h"
#include "core_engine/platform/mutex.h"

class SoundData;

// The loaded sounds by resource id (the data stays with the resource
// entities) and the sound names by which game code asks for them, matched
// without regard to case. The main thread fills it while the sound thread
// reads it, hence the lock.
class SoundBank {
 public:
  void map_name(std::string_view name, int32_t id);
  // 0 when the name is not mapped.
  int32_t get_id(std::string_view name);
  bool has_sound(int32_t id);
  // Null when the id is not loaded.
  SoundData* get_sound(int32_t id);
  // Keeps the first data stored for an id.
  void store(int32_t id, SoundData* data);
  bool remove(int32_t id);

 private:
  Mutex mutex_{"sound_bank_mutex"};
  std::unordered_map<int32_t, SoundData*> sounds_;
  NameMap<int32_t> names_;
};
