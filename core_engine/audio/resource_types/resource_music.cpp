/*
 * Copies the compressed file out of the packed resource, at first load and on reload, then gives
 * the resource back. Both paths run through load_music, which builds the new data aside and swaps
 * it in under the lock that share takes.
 */
#include "core_engine/audio/resource_types/resource_music.h"

#include <utility>

#include "core_engine/audio/resource_types/packed_sound_file.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"

bool ResourceMusic::initialize_resource(bool with_errors) {
  const Resource* packed = get_resource();
  if (!packed) return false;
  const bool ok = load_music(*packed, with_errors);
  release_resource();
  return ok;
}

void ResourceMusic::initialize_dummy() {
  set_header("MUSIC", 0, "error music");
}

void ResourceMusic::on_resource_reloaded() {
  if (const Resource* packed = get_resource()) load_music(*packed, false);
  release_resource();
}

bool ResourceMusic::load_music(const DynamicDataStruct& packed, bool with_errors) {
  // The flag only adds a log line; loading goes on and succeeds even with an empty file.
  if (with_errors) {
    log_message("Initializing a music resouce with errors.\n", "Resource Music",
                Logger::ERROR_SEVERE, __FILE__, __LINE__);
  }
  SoundData file;
  read_packed_sound_file(packed, filename_, file);
  // The sound thread may be taking a view of the old bytes right now.
  data_.replace(std::move(file));
  return true;
}
