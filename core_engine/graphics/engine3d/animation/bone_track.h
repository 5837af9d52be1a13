#pragma once

#include <cstddef>
#include <cstdint>

#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/graphics/engine3d/animation/bone_sample.h"
#include "core_engine/graphics/engine3d/animation/position_key.h"
#include "core_engine/graphics/engine3d/animation/rotation_key.h"

class Bone;

// Plays one bone's channel of a clip: keeps the bone's current pose
// (`sample`) and the key it travels to next, and walks the channel's keys
// with cursors so that a frame costs one interval step. A channel whose two
// key arrays differ in length is walked over the shorter one. The animator
// that owns the track keeps the clip, and so the channel, alive.
class BoneTrack {
 public:
  // Attaches the track to `bone` (null: a track without a bone), unbound
  // and without a sample.
  void attach(Bone* target, uint8_t writes);
  // Binds the channel: the track travels from its current pose (or from the
  // first keys, with `force` or without a pose yet) to the first key after
  // `blend_time`. A channel without keys leaves the track unbound.
  void bind(AnimationChannel* target, float clip_length, float blend_time, uint8_t loops,
            bool force);
  void unbind();
  // Samples at clip time `t` (below 2 * length); false once the track has
  // stopped: an unlooped clip reached its end, or the track is unbound.
  // A bone whose `used` flag is clear is left alone.
  bool update(float t);
  // Jumps to clip time `t` and writes the bone whatever writes_bone says.
  void seek(float t);

  // The pose at fraction `f` from `start` to `end`; a fraction that is not
  // a number gives `start`. Times are left as `start` has them.
  static BoneSample interpolate_samples(const BoneSample& start, const BoneSample& end, float f,
                                        uint8_t interpolate);
  // pose_matrix from the sample's rotation and position, then the posed
  // local matrix.
  static void write_sample(Bone& bone, const BoneSample& sample);

  // Interned; "unknown" without a bone.
  const char* bone_name = nullptr;
  Bone* bone = nullptr;
  AnimationChannel* channel = nullptr;
  uint8_t loop = 0;
  uint8_t has_sample = 0;
  uint8_t active = 0;
  uint8_t writes_bone = 0;
  float length = 0.0f;
  // Index of the end key in both key arrays; they move together.
  size_t rotation_cursor = 0;
  size_t position_cursor = 0;
  // The interval's start.
  BoneSample sample;
  float sample_time = 0.0f;
  // The interval's end.
  RotationKey next_rotation{};
  PositionKey next_position{};
  float next_time = 0.0f;
  // 1: interpolate between keys; 0: step from key to key.
  uint8_t interpolate = 1;

 private:
  size_t key_count() const;
  BoneSample key(size_t i) const;
  void set_cursor(size_t i) { rotation_cursor = position_cursor = i; }
  // Key i becomes the end key.
  void set_end_key(size_t i);
  // The walk passed the last key before the clip's end.
  void past_last_key(size_t count);
  // Interpolates from `sample` to the end key at `t` and makes that the new
  // sample; false when the interval has no span.
  bool advance_sample(float t);
};
