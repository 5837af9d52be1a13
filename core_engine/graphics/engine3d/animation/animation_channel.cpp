#include "core_engine/graphics/engine3d/animation/animation_channel.h"

#include <string>

#include "core_engine/misc/basic_types/string_table.h"
#include "core_engine/platform/mutex.h"

AnimationChannel::AnimationChannel() : name(intern_name("")) {}

void AnimationChannel::set_name(std::string_view text) {
  name = intern_name(text);
}

const char* AnimationChannel::intern_name(std::string_view text) {
  // Clips are read on the resource thread and derived on the main thread.
  static Mutex mutex("animation_channel_names_mutex");
  static StringTable names;
  // The table reads up to a NUL; a name is the text before any NUL.
  const std::string copy(text.substr(0, text.find('\0')));
  MutexLock hold(mutex);
  return names.intern(copy.c_str());
}
