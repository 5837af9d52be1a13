/*
 * Builds, copies and edits animation clips. The channel list is the source and the name map an
 * index over it, so a change to the list needs the map rebuilt before lookups by bone agree with
 * it. Copies and overlays share channel objects between clips, and edits to keys therefore replace
 * the channels with private copies first. Events follow the same pattern, with a list and a map
 * from name to frame.
 */
#include "core_engine/graphics/engine3d/animation/animation.h"

#include <algorithm>

#include "core_engine/math/math_functions.h"

Animation::Animation(int32_t resource_id) : LoadableObject(resource_id) {
  clear();
}

Animation::Animation(Animation& other) : LoadableObject(-1) {
  clear();
  *this = other;
}

Animation::Animation(Animation& base, Animation& overlay) : LoadableObject(-1) {
  clear();
  length = base.length;
  height_adjustment = base.height_adjustment;
  blend_time = base.blend_time;
  loops = base.loops;
  name = base.name;
  channels = base.channels;
  for (auto& channel : channels) {
    if (!channel) continue;
    // Only bones the base already has are looked up; an overlay channel for another bone is not
    // added. Replaced channels stay shared with the overlay.
    if (const auto* entry = overlay.channel_map.find(channel->get_name())) {
      if (entry->value) channel = entry->value;
    }
  }
  rebuild_channel_map();
  events = base.events;
  events.insert(events.end(), overlay.events.begin(), overlay.events.end());
  // The stable sort keeps base events ahead of overlay events on the same frame. Sorting before
  // the map is rebuilt means a repeated name maps to its highest frame.
  std::stable_sort(
      events.begin(), events.end(),
      [](const AnimationEvent& a, const AnimationEvent& b) { return a.frame < b.frame; });
  rebuild_event_map();
  on_resource_loaded(this);
}

Animation& Animation::operator=(Animation& other) {
  // The clear below would otherwise empty the source as well.
  if (&other == this) return *this;
  clear();
  channels = other.channels;
  length = other.length;
  height_adjustment = other.height_adjustment;
  blend_time = other.blend_time;
  loops = other.loops;
  events = other.events;
  event_map = other.event_map;
  name = other.name;
  // Rebuilt from the copied list, so the copy's lookups match its channels even if the source's
  // map was out of date.
  rebuild_channel_map();
  copy_load_state(&other);
  return *this;
}

Animation::~Animation() = default;

void Animation::clear() {
  length = 0.0f;
  height_adjustment = 0.0f;
  blend_time = 1.0f;
  loops = 0;
  channels.clear();
  channel_map.clear();
  events.clear();
  event_map.clear();
  name.clear();
}

void Animation::rebuild_channel_map() {
  channel_map.clear();
  for (const auto& channel : channels) {
    if (channel) channel_map.insert(channel->get_name()).value = channel;
  }
}

void Animation::rebuild_event_map() {
  event_map.clear();
  for (const AnimationEvent& e : events) event_map.insert(e.name).value = e.frame;
}

// Leaves channel_map pointing at the old objects, so callers rebuild it afterwards.
void Animation::make_channels_unique() {
  // The map holds the channels too, so the count cannot tell a channel
  // that another clip shares.
  for (auto& channel : channels) {
    if (channel) channel = CountedPtr<AnimationChannel>::adopt(new AnimationChannel(*channel));
  }
}

void Animation::crop_frames(int32_t first, int32_t count) {
  make_channels_unique();
  for (const auto& channel : channels) {
    if (!channel) continue;
    auto& positions = channel->position_keys;
    auto& rotations = channel->rotation_keys;
    // The sum is taken in 64 bits because two large int32 values could overflow. A channel with
    // too few keys is skipped whole and keeps its times.
    if (first < 0 || count < 0 ||
        static_cast<int64_t>(first) + count > static_cast<int64_t>(positions.size())) {
      continue;
    }
    const auto from = static_cast<size_t>(first);
    const auto to = from + static_cast<size_t>(count);
    positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(from),
                    positions.begin() + static_cast<std::ptrdiff_t>(to));
    // The rotation keys are counted on their own and may be fewer.
    const size_t rotation_from = std::min(from, rotations.size());
    const size_t rotation_to = std::min(to, rotations.size());
    rotations.erase(rotations.begin() + static_cast<std::ptrdiff_t>(rotation_from),
                    rotations.begin() + static_cast<std::ptrdiff_t>(rotation_to));
    if (positions.empty()) continue;
    // Rotation keys move by the position keys' start, which keeps the two tracks in step.
    const float start = std::min(positions[0].offset, length);
    for (size_t i = 0; i < positions.size(); ++i) {
      positions[i].offset -= start;
      if (i < rotations.size()) rotations[i].offset -= start;
    }
  }
  rebuild_channel_map();
  events.clear();
  event_map.clear();
}

void Animation::scale_time(float factor) {
  // Other clips that share these channels keep their own time line.
  make_channels_unique();
  // Each list entry now has its own copy, so a channel listed twice is not scaled twice.
  for (const auto& channel : channels) {
    if (!channel) continue;
    for (RotationKey& k : channel->rotation_keys) k.offset *= factor;
    for (PositionKey& k : channel->position_keys) k.offset *= factor;
  }
  rebuild_channel_map();
  length *= factor;
  blend_time *= factor;
  for (AnimationEvent& e : events) {
    // At factor 0.5, frame 7 becomes 3.5 and is stored as 3, so neighbouring events can land on
    // one frame.
    e.frame = truncate_to_int32(static_cast<float>(e.frame) * factor);
  }
  rebuild_event_map();
}

int32_t Animation::get_frame_count() const {
  // The first channel speaks for the whole clip; other channels may hold different counts.
  if (channels.empty() || !channels[0]) return 0;
  return static_cast<int32_t>(channels[0]->position_keys.size());
}

void Animation::add_event(int32_t frame, const std::string& event_name) {
  // Appended without sorting, so the list stays in frame order only if events are added that way.
  // A repeated name maps to the frame added last.
  events.push_back({frame, event_name});
  event_map.insert(event_name).value = frame;
}

AnimationChannel* Animation::get_channel(const std::string& bone) const {
  // The pointer is not owning. Cropping or scaling swaps the clip's channels for copies, so fetch
  // it again afterwards.
  const auto* entry = channel_map.find(bone);
  return entry ? entry->value.get() : nullptr;
}
