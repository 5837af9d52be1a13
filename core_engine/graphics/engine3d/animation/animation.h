#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/graphics/engine3d/animation/animation_event.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/resource_system/loadable_object.h"

// One skeletal animation clip: a channel of keys per bone, the clip's
// length, looping default, blend time and height adjustment, and named
// events. Copies share the channel objects; the operations that change
// keys give the clip its own channels first. All times are clip time.
class Animation : public LoadableObject {
 public:
  using ChannelMap = StringHashMap<CountedPtr<AnimationChannel>>;
  using EventMap = StringHashMap<int32_t>;

  explicit Animation(int32_t resource_id = -1);
  // Resource id -1, then the assignment.
  Animation(Animation& other);
  Animation(const Animation&) = delete;
  // The base's clip with the overlay's channel for every bone the overlay
  // animates, the events of both in frame order; marked loaded at once.
  Animation(Animation& base, Animation& overlay);
  // Shares the other's channels, copies the rest and follows its load state.
  Animation& operator=(Animation& other);
  Animation& operator=(const Animation&) = delete;
  ~Animation() override;

  void clear();

  // Removes the keys [first, first + count) of every channel that has that
  // many position keys, then moves the first remaining keys to start at
  // time 0 (at most by `length`). Every event goes.
  void crop_frames(int32_t first, int32_t count);
  // Key times, length and blend time times the factor; event frames too,
  // truncated toward zero.
  void scale_time(float factor);
  // Position keys of the first channel; 0 without channels.
  int32_t get_frame_count() const;

  // Adds an event and enters it in the event map.
  void add_event(int32_t frame, const std::string& event_name);
  // The channel that drives `bone`, or null.
  AnimationChannel* get_channel(const std::string& bone) const;
  // channel_map from the channels; with two of one name the later wins.
  void rebuild_channel_map();
  void rebuild_event_map();

  std::vector<CountedPtr<AnimationChannel>> channels;
  ChannelMap channel_map;
  float length = 0.0f;
  float height_adjustment = 0.0f;
  float blend_time = 1.0f;
  uint8_t loops = 0;
  std::string name;
  std::vector<AnimationEvent> events;
  EventMap event_map;

 private:
  // Every channel replaced by a copy of its own.
  void make_channels_unique();
};
