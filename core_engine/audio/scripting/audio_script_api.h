#pragma once

#include <string>

#include <lua.hpp>

class SoundManager;
class SoundSource;
class SoundStream;

// Members of the audio classes that scripts call, as free functions named
// like the Lua member (the bindings name them in their error texts).

// The named source, created on first use. It is watched: the manager
// destroys named sources when sound and music both go off, and the
// script's handle is emptied then.
SoundSource* get_sound_source(SoundManager* self, const std::string& name, lua_State* L);

// Stops the music on the music source.
void stop_music(SoundManager* self);

// Scripts call it on const streams; the native member asks OpenAL and is
// not const.
bool is_playing(const SoundStream* self);
