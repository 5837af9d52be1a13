#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/animation/bone_sample.h"

class Bone;
class BoneTrack;

// One bone of the animation system: mixes the bone's base and overlay
// tracks and writes the result into the bone.
class BoneBlend {
 public:
  // `weight` is the overlay blend weight and `overlay_state` the system's
  // (0 none, 1 fading in, 2 fading out, 3 active).
  void apply(float weight, int32_t overlay_state);

  Bone* bone = nullptr;
  // The blended pose last written.
  BoneSample sample{};
  BoneTrack* base_track = nullptr;
  BoneTrack* overlay_track = nullptr;
};
