/*
 * Opens a null OpenAL device and context on the first get(), then takes one source from the
 * manager and one buffer from the pool. Callers check ready() first, then combine request() and
 * buffer() to drive a decoder. The destructor undoes these steps in reverse when the process ends.
 */
#pragma once

#include <cstdlib>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/al_loader.h"
#include "core_engine/audio/buffer_pool.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"

// A sound manager without a thread and one source on OpenAL Soft's null
// back end, made once per process, so decoders can be driven directly
// (fuzz targets, benchmarks).
class NullSoundSource {
 public:
  static NullSoundSource& get() {
    static NullSoundSource instance;
    return instance;
  }

  bool ready() const { return buffer_ != 0; }
  // Bytes per fill; 4096 at first.
  void set_buffer_size(int32_t bytes) { manager_.set_buffer_size(bytes); }
  ALuint buffer() const { return buffer_; }
  // Needs ready() to be true, as source_ is still null when set-up stops early.
  SoundRequest request(int32_t loops, bool spatial) const {
    SoundRequest r;
    r.source_id = source_->get_id();
    r.sound_id = 1;
    r.loops = loops;
    r.spatial = spatial;
    return r;
  }

 private:
  NullSoundSource() {
    // Has to come before the device is opened, which is when the back end matters.
    setenv("ALSOFT_DRIVERS", "null", 1);
    // Each early return leaves buffer_ at 0, which is what ready() tests.
    if (!loader_.is_loaded()) return;
    device_ = al_entry_points.alcOpenDevice(nullptr);
    if (!device_) return;
    context_ = al_entry_points.alcCreateContext(device_, nullptr);
    if (!context_) return;
    al_entry_points.alcMakeContextCurrent(context_);
    manager_.set_buffer_size(4096);
    source_ = manager_.get_sound_source("fuzz");
    buffer_ = acquire_buffer();
  }

  ~NullSoundSource() {
    if (buffer_) release_buffer(buffer_);
    if (context_) {
      // The pool is emptied while the context is still current, since deleting AL buffers needs
      // one.
      delete_pooled_buffers();
      al_entry_points.alcMakeContextCurrent(nullptr);
      al_entry_points.alcDestroyContext(context_);
    }
    if (device_) al_entry_points.alcCloseDevice(device_);
  }
  NullSoundSource(const NullSoundSource&) = delete;
  NullSoundSource& operator=(const NullSoundSource&) = delete;

  ALLoader loader_;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  SoundManager manager_;
  SoundSource* source_ = nullptr;
  ALuint buffer_ = 0;
};
