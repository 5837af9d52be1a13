#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// Clips made in the tests from keys written out by hand.
namespace clip_builder {

struct Key {
  float time;
  Quaternion rotation;
  Vector3D position;
};

// A channel for `bone` with one rotation and one position key per key.
inline CountedPtr<AnimationChannel> channel(const std::string& bone, const std::vector<Key>& keys) {
  auto c = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
  c->set_name(bone);
  for (const Key& k : keys) {
    c->rotation_keys.push_back({k.time, k.rotation.x, k.rotation.y, k.rotation.z, k.rotation.w});
    c->position_keys.push_back({k.time, k.position.x, k.position.y, k.position.z});
  }
  return c;
}

inline CountedPtr<Animation> clip(const std::vector<CountedPtr<AnimationChannel>>& channels,
                                  float length, float blend_time = 1, uint8_t loops = 0) {
  auto a = CountedPtr<Animation>::adopt(new Animation());
  a->length = length;
  a->blend_time = blend_time;
  a->loops = loops;
  a->channels = channels;
  a->rebuild_channel_map();
  return a;
}

}  // namespace clip_builder
