/*
 * An abstract texture handle: state, ids and volume uploads go through virtual calls that a
 * derived class answers, while the usage flag and idle clock are plain data stored here.
 */
#pragma once

#include <cstdint>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/resource_system/loadable_object.h"

// The one handle per texture id that materials hold; the back end
// implements it.
class TextureHandle : public LoadableObject {
 public:
  // The accessors pass the state as int32_t, so the type does not limit set_state to these four
  // values.
  enum State : int32_t { NOT_LOADED = 0, LOADING = 1, LOADED = 2, RENDERER_OWNED = 3 };

  TextureHandle() : LoadableObject(-1) {}
  ~TextureHandle() override = default;

  virtual int32_t get_state() const = 0;
  virtual void set_state(int32_t state) = 0;
  virtual bool is_ready() const = 0;
  virtual int32_t get_texture_resource_id() const = 0;
  virtual void set_texture_resource_id(int32_t id) = 0;
  virtual uint32_t get_texture_id() const = 0;
  virtual void set_texture_id(uint32_t id) = 0;
  virtual bool create_volume(uint32_t width, uint32_t height, uint32_t depth) = 0;
  // No size is passed, so the implementation must already know how many bytes to read from `data`.
  virtual bool update_volume(const void* data) = 0;

  bool in_use = false;
  Chronometer idle_clock;
};

using CSPTextureHandle = CountedPtr<TextureHandle>;
