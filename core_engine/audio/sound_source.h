#pragma once

#include <AL/al.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/vector3d.h"
#include "core_engine/platform/mutex.h"

class SoundStream;

// A place that emits sound: owns the OpenAL sources of the streams playing
// on it, keeps their common position and velocity and announces starts and
// ends of its streams. The sound manager creates and destroys sources; a
// source is never deleted while a stream uses it.
//
// Threads: the main thread moves it and the sound thread starts and ends
// streams on it; "sound_source_lock" guards names, streams and motion. Lock
// order: the manager's entity lock before this lock.
class SoundSource : public sigc::trackable {
 public:
  static constexpr int32_t NO_CHANNEL = -1;
  static constexpr int32_t INFINITE_LOOP = -1;
  static constexpr int32_t PLAY_ONCE = 0;

  // Declared under the signal type that scripts connect to.
  using StreamSignal = sigc::signal1<void, SoundStream*>;

  SoundSource();
  ~SoundSource();
  SoundSource(const SoundSource&) = delete;
  SoundSource& operator=(const SoundSource&) = delete;

  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  int32_t get_id() const { return id_; }

  // A new OpenAL source at this source's position and velocity.
  ALuint create_al_source(float rolloff, float pitch, float gain);
  // Stops and deletes one of its own names; foreign names are ignored.
  void release_al_source(ALuint name);
  void release_al_sources();
  size_t get_al_source_count();

  void set_position(const Vector3D& position);
  void set_velocity(const Vector3D& velocity);
  Vector3D get_position();
  Vector3D get_velocity();

  // AL_GAIN = volume x the stream's gain scale.
  void set_gain(ALuint name, int32_t volume);
  void set_al_pitch(ALuint name, float pitch);

  bool has_streams();
  void add_stream(SoundStream* stream);
  void remove_stream(SoundStream* stream);
  // Marks every stream on it so that the last one to go destroys the source.
  void release_when_done();

  StreamSignal begin_play;
  StreamSignal end_play;

 private:
  const int32_t id_;
  Mutex lock_{"sound_source_lock"};
  std::set<SoundStream*> streams_;
  std::vector<ALuint> names_;
  Vector3D position_;
  Vector3D velocity_;
};
