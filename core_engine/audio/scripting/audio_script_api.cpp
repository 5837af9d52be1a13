/*
 * Thin forwarders that fit the sound classes to the script bindings; the work stays in the native
 * members.
 */
#include "core_engine/audio/scripting/audio_script_api.h"

#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/misc/scripting/script_object_watch.h"

SoundSource* get_sound_source(SoundManager* self, const std::string& name, lua_State* L) {
  SoundSource* source = self->get_sound_source(name);
  script_watch_object(L, source, "SoundSource");
  return source;
}

void stop_music(SoundManager* self) {
  // With null, the manager falls back to its own music source.
  self->stop_music(nullptr);
}

bool is_playing(const SoundStream* self) {
  return const_cast<SoundStream*>(self)->is_playing();
}
