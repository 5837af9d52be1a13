#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstddef>

// Every entry point of the OpenAL headers, in their order, in two lists: the
// ones ALLoader resolves and the ones it leaves empty (no audio code calls
// them). X(name) for each.
#define ORV_AL_RESOLVED_ENTRY_POINTS(X) \
  X(alEnable)                           \
  X(alDisable)                          \
  X(alIsEnabled)                        \
  X(alGetString)                        \
  X(alGetBooleanv)                      \
  X(alGetIntegerv)                      \
  X(alGetFloatv)                        \
  X(alGetDoublev)                       \
  X(alGetBoolean)                       \
  X(alGetInteger)                       \
  X(alGetFloat)                         \
  X(alGetDouble)                        \
  X(alGetError)                         \
  X(alIsExtensionPresent)               \
  X(alGetProcAddress)                   \
  X(alGetEnumValue)                     \
  X(alListenerf)                        \
  X(alListener3f)                       \
  X(alListenerfv)                       \
  X(alListeneri)                        \
  X(alGetListenerf)                     \
  X(alGetListener3f)                    \
  X(alGetListenerfv)                    \
  X(alGetListeneri)                     \
  X(alGenSources)                       \
  X(alDeleteSources)                    \
  X(alIsSource)                         \
  X(alSourcef)                          \
  X(alSource3f)                         \
  X(alSourcefv)                         \
  X(alSourcei)                          \
  X(alGetSourcef)                       \
  X(alGetSource3f)                      \
  X(alGetSourcefv)                      \
  X(alGetSourcei)                       \
  X(alSourcePlayv)                      \
  X(alSourceStopv)                      \
  X(alSourceRewindv)                    \
  X(alSourcePausev)                     \
  X(alSourcePlay)                       \
  X(alSourceStop)                       \
  X(alSourceRewind)                     \
  X(alSourcePause)                      \
  X(alSourceQueueBuffers)               \
  X(alSourceUnqueueBuffers)             \
  X(alGenBuffers)                       \
  X(alDeleteBuffers)                    \
  X(alIsBuffer)                         \
  X(alBufferData)                       \
  X(alDopplerFactor)                    \
  X(alDopplerVelocity)                  \
  X(alDistanceModel)                    \
  X(alcCreateContext)                   \
  X(alcMakeContextCurrent)              \
  X(alcProcessContext)                  \
  X(alcSuspendContext)                  \
  X(alcDestroyContext)                  \
  X(alcGetCurrentContext)               \
  X(alcGetContextsDevice)               \
  X(alcOpenDevice)                      \
  X(alcCloseDevice)                     \
  X(alcGetError)                        \
  X(alcIsExtensionPresent)              \
  X(alcGetProcAddress)                  \
  X(alcGetEnumValue)                    \
  X(alcGetString)                       \
  X(alcGetIntegerv)

#define ORV_AL_EMPTY_ENTRY_POINTS(X) \
  X(alListener3i)                    \
  X(alListeneriv)                    \
  X(alGetListener3i)                 \
  X(alGetListeneriv)                 \
  X(alSource3i)                      \
  X(alSourceiv)                      \
  X(alGetSource3i)                   \
  X(alGetSourceiv)                   \
  X(alBufferf)                       \
  X(alBuffer3f)                      \
  X(alBufferfv)                      \
  X(alBufferi)                       \
  X(alBuffer3i)                      \
  X(alBufferiv)                      \
  X(alGetBufferf)                    \
  X(alGetBuffer3f)                   \
  X(alGetBufferfv)                   \
  X(alGetBufferi)                    \
  X(alGetBuffer3i)                   \
  X(alGetBufferiv)                   \
  X(alSpeedOfSound)

// The process-wide table every OpenAL call of the audio code goes through.
// ALLoader fills the resolved entries and clears all of them again; the EAX
// procedures are only recorded.
struct ALEntryPoints {
#define ORV_AL_DECLARE(name) decltype(&::name) name = nullptr;
  ORV_AL_RESOLVED_ENTRY_POINTS(ORV_AL_DECLARE)
  ORV_AL_EMPTY_ENTRY_POINTS(ORV_AL_DECLARE)
#undef ORV_AL_DECLARE
  void* EAXGet = nullptr;
  void* EAXSet = nullptr;

  static constexpr size_t kResolvedCount = 0
#define ORV_AL_COUNT(name) +1
      ORV_AL_RESOLVED_ENTRY_POINTS(ORV_AL_COUNT);
  static constexpr size_t kEmptyCount = 0 ORV_AL_EMPTY_ENTRY_POINTS(ORV_AL_COUNT);
#undef ORV_AL_COUNT

  // Calls visit(name, entry set, resolved on load) for each of the entries
  // (the EAX procedures excluded).
  template <typename Visit>
  void visit(Visit&& visit) const {
#define ORV_AL_VISIT_RESOLVED(name) visit(#name, name != nullptr, true);
#define ORV_AL_VISIT_EMPTY(name) visit(#name, name != nullptr, false);
    ORV_AL_RESOLVED_ENTRY_POINTS(ORV_AL_VISIT_RESOLVED)
    ORV_AL_EMPTY_ENTRY_POINTS(ORV_AL_VISIT_EMPTY)
#undef ORV_AL_VISIT_RESOLVED
#undef ORV_AL_VISIT_EMPTY
  }
};

extern ALEntryPoints al_entry_points;

// Fetches and clears the pending OpenAL error after a call or a group of
// calls; AL_NO_ERROR while the table is empty. The caller's place is taken
// for the signature's sake and not used.
ALenum al_fetch_error(const char* file, int line);
