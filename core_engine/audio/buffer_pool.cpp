/*
 * Keeps released OpenAL buffer names on a mutex-guarded stack for reuse. Names are stored
 * unchecked, so a caller must release each one once: a name returned twice would be handed to two
 * holders.
 */
#include "core_engine/audio/buffer_pool.h"

#include <mutex>
#include <vector>

#include "core_engine/audio/al_entry_points.h"

namespace {

std::recursive_mutex& pool_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::vector<ALuint>& pool() {
  static std::vector<ALuint> names;
  return names;
}

}  // namespace

ALuint acquire_buffer() {
  {
    std::lock_guard<std::recursive_mutex> hold(pool_mutex());
    if (!pool().empty()) {
      const ALuint name = pool().back();
      pool().pop_back();
      return name;
    }
  }
  // Reached with the lock released, as a new name touches no shared pool state. The result stays 0
  // if no buffer could be made.
  ALuint name = 0;
  if (al_entry_points.alGenBuffers) al_entry_points.alGenBuffers(1, &name);
  al_fetch_error(__FILE__, __LINE__);
  return name;
}

void release_buffer(ALuint buffer) {
  std::lock_guard<std::recursive_mutex> hold(pool_mutex());
  pool().push_back(buffer);
}

void delete_pooled_buffers() {
  std::lock_guard<std::recursive_mutex> hold(pool_mutex());
  for (ALuint name : pool()) {
    if (al_entry_points.alDeleteBuffers) al_entry_points.alDeleteBuffers(1, &name);
    al_fetch_error(__FILE__, __LINE__);
  }
  pool().clear();
}

size_t pooled_buffer_count() {
  std::lock_guard<std::recursive_mutex> hold(pool_mutex());
  return pool().size();
}
