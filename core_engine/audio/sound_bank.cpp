/*
 * Guards two maps with one mutex held for a single call, so a check followed by a store is two
 * separate steps.
 */
#include "core_engine/audio/sound_bank.h"

void SoundBank::map_name(std::string_view name, int32_t id) {
  MutexLock hold(mutex_);
  // Mapping a name again overwrites its id.
  names_.get_or_insert(name).value = id;
}

int32_t SoundBank::get_id(std::string_view name) {
  MutexLock hold(mutex_);
  const auto* entry = names_.find(name);
  return entry ? entry->value : 0;
}

bool SoundBank::has_sound(int32_t id) {
  MutexLock hold(mutex_);
  return sounds_.contains(id);
}

// The lock covers the lookup, not the later use of the returned pointer.
SoundData* SoundBank::get_sound(int32_t id) {
  MutexLock hold(mutex_);
  auto found = sounds_.find(id);
  return found == sounds_.end() ? nullptr : found->second;
}

void SoundBank::store(int32_t id, SoundData* data) {
  MutexLock hold(mutex_);
  sounds_.emplace(id, data);
}

bool SoundBank::remove(int32_t id) {
  MutexLock hold(mutex_);
  return sounds_.erase(id) > 0;
}
