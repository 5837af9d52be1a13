// CAnimationSystem::update of a 60-bone skeleton with a looping base clip
// and an overlay clip held in mid-fade, against a plain loop that samples
// both clips over the same keys and blends them per bone with glm.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/support/bone_chain.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/animation/c_animation_system.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/vector3d.h"

namespace {

constexpr uint32_t kBones = 60;
constexpr int kKeys = 31;
constexpr float kLength = 1000.0f;
constexpr float kFrameMs = 16.0f;

std::unique_ptr<Skeleton> make_skeleton() {
  auto s = make_bone_chain(kBones);
  s->update();
  return s;
}

// Per bone, kKeys keys turning about an axis that depends on the bone and
// the clip, evenly spread over the length.
CountedPtr<Animation> make_clip(float phase, float blend_time) {
  auto clip = CountedPtr<Animation>::adopt(new Animation());
  for (uint32_t b = 0; b < kBones; ++b) {
    auto c = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
    c->set_name(chain_bone_name(b));
    glm::vec3 axis = glm::normalize(glm::vec3(1.0f, phase + 0.01f * static_cast<float>(b), 0.5f));
    for (int k = 0; k < kKeys; ++k) {
      const float t = kLength * static_cast<float>(k) / (kKeys - 1);
      const glm::quat q = glm::angleAxis(0.05f * static_cast<float>(k) + phase, axis);
      c->rotation_keys.push_back({t, q.x, q.y, q.z, q.w});
      c->position_keys.push_back({t, 0.01f * static_cast<float>(k), phase, 0.0f});
    }
    clip->channels.push_back(c);
  }
  clip->length = kLength;
  clip->blend_time = blend_time;
  clip->loops = 1;
  clip->rebuild_channel_map();
  return clip;
}

void BM_AnimationSystemUpdate(benchmark::State& state) {
  auto skeleton = make_skeleton();
  CAnimationSystem system;
  system.play(skeleton.get(), 0, make_clip(0.0f, 0.0f), "base", "base", PLAY_LOOP, 50);
  system.play_on_channel(1, make_clip(0.7f, 1.0f), "overlay", "overlay", 0, 50);
  // Hold the fade at half weight: a step of kFrameMs is below the
  // remaining time's precision.
  system.blend_duration = 1e9f;
  system.blend_remaining = 5e8f;
  for (auto _ : state) {
    system.update(kFrameMs);
    benchmark::DoNotOptimize(skeleton->get_bone(kBones - 1)->posed_local_matrix.m);
    benchmark::ClobberMemory();
  }
  if (system.overlay_state != CAnimationSystem::FADING_IN) state.SkipWithError("fade ended");
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_AnimationSystemUpdate);

struct PlainKeys {
  std::vector<float> times;
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> positions;
};

PlainKeys plain_keys(const AnimationChannel& c) {
  PlainKeys k;
  for (size_t i = 0; i < c.rotation_keys.size(); ++i) {
    const RotationKey& r = c.rotation_keys[i];
    const PositionKey& p = c.position_keys[i];
    k.times.push_back(r.offset);
    k.rotations.emplace_back(r.rot_w, r.rot_x, r.rot_y, r.rot_z);
    k.positions.emplace_back(p.pos_x, p.pos_y, p.pos_z);
  }
  return k;
}

// Samples `k` at `t` from the interval at `cursor`, walking forwards and
// starting over when the time wrapped.
void sample(const PlainKeys& k, float t, size_t& cursor, glm::quat& q, glm::vec3& p) {
  if (cursor == 0 || k.times[cursor - 1] > t) cursor = 1;
  while (cursor + 1 < k.times.size() && k.times[cursor] <= t) ++cursor;
  const float f = (t - k.times[cursor - 1]) / (k.times[cursor] - k.times[cursor - 1]);
  q = glm::slerp(k.rotations[cursor - 1], k.rotations[cursor], f);
  p = glm::mix(k.positions[cursor - 1], k.positions[cursor], f);
}

// Anchor: per bone, the base clip sampled at its running time and the
// overlay at its held time, slerped and mixed at half weight, and written
// into the bone's pose and posed local matrices.
void BM_GlmSampleAndBlend(benchmark::State& state) {
  auto skeleton = make_skeleton();
  auto base_clip = make_clip(0.0f, 0.0f);
  auto overlay_clip = make_clip(0.7f, 1.0f);
  std::vector<PlainKeys> base, overlay;
  for (uint32_t b = 0; b < kBones; ++b) {
    base.push_back(plain_keys(*base_clip->channels[b]));
    overlay.push_back(plain_keys(*overlay_clip->channels[b]));
  }
  std::vector<size_t> base_cursor(kBones, 0), overlay_cursor(kBones, 0);
  float time = 0.0f;
  for (auto _ : state) {
    time = std::fmod(time + kFrameMs * CLIP_TIME_PER_MS, kLength);
    for (uint32_t b = 0; b < kBones; ++b) {
      glm::quat qb, qo;
      glm::vec3 pb, po;
      sample(base[b], time, base_cursor[b], qb, pb);
      sample(overlay[b], 0.0f, overlay_cursor[b], qo, po);
      const glm::quat q = glm::slerp(qb, qo, 0.5f);
      const glm::vec3 p = glm::mix(pb, po, 0.5f);
      Bone& bone = *skeleton->get_bone(b);
      Matrix4D pose;
      pose.load_rotate(Quaternion(q.x, q.y, q.z, q.w));
      pose.set_translation(Vector3D(p.x, p.y, p.z));
      bone.set_pose_matrix(pose);
    }
    benchmark::DoNotOptimize(skeleton->get_bone(kBones - 1)->posed_local_matrix.m);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_GlmSampleAndBlend);

}  // namespace

ORV_BENCH_RATIO("BM_AnimationSystemUpdate", "BM_GlmSampleAndBlend", RatioReporter::TIME, 0);
