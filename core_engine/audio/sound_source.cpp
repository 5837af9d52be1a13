/*
 * Keeps the OpenAL sources of one sound emitter in step with its position and velocity. Streams
 * register themselves, ask for an OpenAL name and give it back when they end; a move is stored and
 * passed on to the names held at that moment. The lock covers the name list, the stream set and
 * the motion together.
 */
#include "core_engine/audio/sound_source.h"

#include <algorithm>
#include <atomic>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

// Sources are made on the main thread and, for anonymous ones, by game code
// on any thread.
std::atomic<int32_t> next_source_id{1};

}  // namespace

SoundSource::SoundSource() : id_(next_source_id.fetch_add(1)) {}

// Scripts may still hold the source: their boxes are emptied.
SoundSource::~SoundSource() {
  script_object_destroyed(this);
}

ALuint SoundSource::create_al_source(float rolloff, float pitch, float gain) {
  ALuint name = 0;
  al_entry_points.alGenSources(1, &name);
  al_fetch_error(__FILE__, __LINE__);
  // Held from reading the motion until the name is listed: a move arriving in between would
  // otherwise miss the new source and leave it at the old place.
  MutexLock hold(lock_);
  al_entry_points.alSourcef(name, AL_ROLLOFF_FACTOR, rolloff);
  al_entry_points.alSourcef(name, AL_PITCH, pitch);
  al_entry_points.alSourcef(name, AL_GAIN, gain);
  // OpenAL reads three floats from this address, so x, y and z must lie next to each other in the
  // vector.
  al_entry_points.alSourcefv(name, AL_POSITION, &position_.x);
  al_entry_points.alSourcefv(name, AL_VELOCITY, &velocity_.x);
  al_fetch_error(__FILE__, __LINE__);
  names_.push_back(name);
  return name;
}

void SoundSource::release_al_source(ALuint name) {
  MutexLock hold(lock_);
  auto found = std::find(names_.begin(), names_.end(), name);
  if (found == names_.end()) return;
  al_entry_points.alSourceStop(name);
  al_entry_points.alDeleteSources(1, &name);
  al_fetch_error(__FILE__, __LINE__);
  names_.erase(found);
}

void SoundSource::release_al_sources() {
  MutexLock hold(lock_);
  for (ALuint name : names_) {
    al_entry_points.alSourceStop(name);
    al_entry_points.alDeleteSources(1, &name);
    al_fetch_error(__FILE__, __LINE__);
  }
  // With the list empty, a later release_al_source for one of these names finds nothing and does
  // not delete it twice.
  names_.clear();
}

size_t SoundSource::get_al_source_count() {
  MutexLock hold(lock_);
  return names_.size();
}

void SoundSource::set_position(const Vector3D& position) {
  MutexLock hold(lock_);
  position_ = position;
  for (ALuint name : names_) al_entry_points.alSourcefv(name, AL_POSITION, &position_.x);
  al_fetch_error(__FILE__, __LINE__);
}

void SoundSource::set_velocity(const Vector3D& velocity) {
  MutexLock hold(lock_);
  velocity_ = velocity;
  for (ALuint name : names_) al_entry_points.alSourcefv(name, AL_VELOCITY, &velocity_.x);
  al_fetch_error(__FILE__, __LINE__);
}

Vector3D SoundSource::get_position() {
  MutexLock hold(lock_);
  return position_;
}

Vector3D SoundSource::get_velocity() {
  MutexLock hold(lock_);
  return velocity_;
}

// Volume 128 gives gain 1.0 and 64 gives 0.5. No lock is taken, because no member is touched.
void SoundSource::set_gain(ALuint name, int32_t volume) {
  al_entry_points.alSourcef(name, AL_GAIN, static_cast<float>(volume) * SoundStream::kGainScale);
  al_fetch_error(__FILE__, __LINE__);
}

void SoundSource::set_al_pitch(ALuint name, float pitch) {
  al_entry_points.alSourcef(name, AL_PITCH, pitch);
  al_fetch_error(__FILE__, __LINE__);
}

bool SoundSource::has_streams() {
  MutexLock hold(lock_);
  return !streams_.empty();
}

void SoundSource::add_stream(SoundStream* stream) {
  MutexLock hold(lock_);
  streams_.insert(stream);
}

void SoundSource::remove_stream(SoundStream* stream) {
  MutexLock hold(lock_);
  streams_.erase(stream);
}

// Only streams registered now are marked; with none, nothing happens and the source stays. Each
// marked stream checks on its way out whether others remain, so only the last one destroys the
// source.
void SoundSource::release_when_done() {
  MutexLock hold(lock_);
  for (SoundStream* stream : streams_) stream->set_release_source(true);
}
