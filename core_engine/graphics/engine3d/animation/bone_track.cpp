/*
 * Moves one bone's pose along the keys of a clip channel. bind picks the first key to head for,
 * update walks the cursor past keys whose time has gone by, and advance_sample carries the pose
 * toward the end key and stores the result as the new start. Because each step starts from the
 * last result, the same path blends out of a previous clip, follows the keys and crosses the loop
 * point. seek rebuilds the interval from the keys instead.
 */
#include "core_engine/graphics/engine3d/animation/bone_track.h"

#include <algorithm>
#include <cmath>

#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/vector3d.h"

void BoneTrack::attach(Bone* target, uint8_t writes) {
  bone = target;
  bone_name = AnimationChannel::intern_name(target ? target->get_name() : "unknown");
  writes_bone = writes;
  has_sample = 0;
  unbind();
}

// Leaves `sample` and has_sample alone, so a later bind can start from the pose held now.
void BoneTrack::unbind() {
  channel = nullptr;
  active = 0;
}

size_t BoneTrack::key_count() const {
  if (!channel) return 0;
  return std::min(channel->rotation_keys.size(), channel->position_keys.size());
}

BoneSample BoneTrack::key(size_t i) const {
  return {channel->rotation_keys[i], channel->position_keys[i]};
}

void BoneTrack::set_end_key(size_t i) {
  next_rotation = channel->rotation_keys[i];
  next_position = channel->position_keys[i];
  // The rotation key supplies the interval's end time, while the walks over the keys compare the
  // position key's offset.
  next_time = next_rotation.offset;
}

void BoneTrack::bind(AnimationChannel* target, float clip_length, float blend_time, uint8_t loops,
                     bool force) {
  channel = target;
  loop = loops;
  length = clip_length;
  set_cursor(0);
  const size_t count = key_count();
  if (count == 0) {
    unbind();
    return;
  }
  if (!has_sample || force) {
    sample = key(0);
    set_cursor(1);
    has_sample = 1;
  }
  sample_time = 0.0f;
  // A one-key channel started at its key has nowhere to go yet.
  next_rotation = sample.rotation;
  next_position = sample.position;
  next_time = sample_time;
  // The first key after the blend time is where the previous pose arrives.
  for (size_t i = rotation_cursor; i < count; ++i) {
    // With keys at 0, 100 and 200 and a blend time of 150, a held pose passes over the first two
    // and heads straight for 200. If no key lies after the blend time, the last key stays the end.
    set_cursor(i);
    set_end_key(i);
    if (channel->position_keys[i].offset > blend_time) break;
    set_cursor(i + 1);
  }
  active = 1;
}

void BoneTrack::past_last_key(size_t count) {
  if (loop) {
    // The first key, one length later: the pose crosses the loop point
    // instead of jumping to it.
    set_cursor(0);
    set_end_key(0);
    next_time += length;
  } else {
    set_cursor(count);
    set_end_key(count - 1);
  }
}

bool BoneTrack::update(float t) {
  // An unused bone or a disabled channel holds the track up without clearing `active`, so it can
  // carry on later.
  if (!active || !channel || !channel->enabled || !bone || !bone->used) return false;
  const size_t count = key_count();
  if (count == 0) {
    active = 0;
    return false;
  }
  if (rotation_cursor > count) set_cursor(count);
  const auto& positions = channel->position_keys;
  if (t >= length) {
    if (!loop || !(length > 0.0f)) {
      sample = key(count - 1);
      set_end_key(count - 1);
      active = 0;
      sample_time = 0.0f;
      if (writes_bone) write_sample(*bone, sample);
      return false;
    }
    // A sample taken at 950 of 1000 is moved to -50 below. With t = 1020 wrapped to 20 and the
    // next key at 100, the fraction becomes 70 / 150.
    t = std::fmod(t, length);
    size_t i = 0;
    while (i < count && positions[i].offset <= t) {
      next_time = channel->rotation_keys[i].offset;
      ++i;
    }
    if (i < count) {
      set_cursor(i);
      set_end_key(i);
    } else {
      past_last_key(count);
    }
    // The current pose now lies before the start of the new round.
    sample_time -= length;
  } else if (t > next_time) {
    size_t i = rotation_cursor;
    while (i < count && positions[i].offset <= t) {
      next_time = channel->rotation_keys[i].offset;
      ++i;
    }
    if (i < count) {
      set_cursor(i);
      set_end_key(i);
    } else {
      past_last_key(count);
    }
  }
  if (advance_sample(t) && writes_bone) write_sample(*bone, sample);
  return active;
}

bool BoneTrack::advance_sample(float t) {
  if (next_time == sample_time) return false;
  // With the end key at 100, t = 25 gives 0.25, and t = 50 then gives 25 / 75 of what is left,
  // which lands on the same straight line.
  const float f = (t - sample_time) / (next_time - sample_time);
  BoneSample s = interpolate_samples(sample, {next_rotation, next_position}, f, interpolate);
  s.rotation.offset = t;
  s.position.offset = t;
  sample = s;
  sample_time = t;
  return true;
}

void BoneTrack::seek(float t) {
  if (!active || !channel || !channel->enabled) return;
  const size_t count = key_count();
  if (count == 0) return;
  // Going back in time needs a search from the first key; going forward can begin at the cursor.
  size_t i = t > sample_time ? std::min(rotation_cursor, count) : 0;
  while (i < count && channel->position_keys[i].offset < t) ++i;
  size_t start;
  size_t end;
  if (i == 0) {
    start = 0;
    end = count > 1 ? 1 : 0;
  } else if (i >= count) {
    // Past the last key: the last interval, whose end holds from there on.
    end = count - 1;
    start = count > 1 ? count - 2 : 0;
  } else {
    start = i - 1;
    end = i;
  }
  set_cursor(end);
  sample = key(start);
  sample_time = sample.rotation.offset;
  set_end_key(end);
  if (advance_sample(t) && bone) write_sample(*bone, sample);
}

BoneSample BoneTrack::interpolate_samples(const BoneSample& start, const BoneSample& end, float f,
                                          uint8_t interpolate) {
  // The copy is also the result for a fraction below 0, which none of the branches takes. That
  // happens once the sample is later than the last key: with the key at 900 and the sample at 950,
  // t = 980 gives 30 / -50 and the pose holds.
  BoneSample out = start;
  if (std::isnan(f)) return out;
  if (!interpolate) {
    if (f >= STEP_THRESHOLD) {
      out.rotation = end.rotation;
      out.position = end.position;
    }
  } else if (f > FRACTION_UPPER_BOUND) {
    out.rotation = end.rotation;
    out.position = end.position;
  } else if (f >= FRACTION_LOWER_BOUND) {
    const RotationKey& a = start.rotation;
    const RotationKey& b = end.rotation;
    Quaternion q;
    q.slerp({a.rot_x, a.rot_y, a.rot_z, a.rot_w}, {b.rot_x, b.rot_y, b.rot_z, b.rot_w}, f);
    out.rotation = {a.offset, q.x, q.y, q.z, q.w};
    const PositionKey& p = start.position;
    const PositionKey& r = end.position;
    const float g = 1.0f - f;
    out.position = {p.offset, p.pos_x * g + r.pos_x * f, p.pos_y * g + r.pos_y * f,
                    p.pos_z * g + r.pos_z * f};
  }
  // The branches may have copied the end key's times. The start's times are put back, and
  // advance_sample then stamps its own.
  out.rotation.offset = start.rotation.offset;
  out.position.offset = start.position.offset;
  return out;
}

void BoneTrack::write_sample(Bone& bone, const BoneSample& sample) {
  const RotationKey& r = sample.rotation;
  const PositionKey& p = sample.position;
  Matrix4D pose;
  pose.load_rotate(Quaternion(r.rot_x, r.rot_y, r.rot_z, r.rot_w));
  pose.set_translation(Vector3D(p.pos_x, p.pos_y, p.pos_z));
  bone.set_pose_matrix(pose);
}
