// Animator::update of a 60-bone skeleton playing a looping clip of 100
// interpolated keys per channel, writing every bone, against a plain glm
// loop that interpolates the same key pairs with slerp and mix and builds
// each pose matrix with mat4_cast.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "bench/support/bone_chain.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/animation/animator.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"

namespace {

constexpr uint32_t kBones = 60;
constexpr int kKeys = 100;
// 100 keys over 3 s: well below the density at which clips step.
constexpr float kLength = 3000.0f;
constexpr float kKeySpacing = kLength / (kKeys - 1);
// About one frame at 60 Hz.
constexpr float kStep = 16.7f;

std::unique_ptr<Skeleton> make_skeleton() {
  return make_bone_chain(kBones);
}

// Bone i turns about an axis of its own and sways along x.
RotationKey rotation_key(uint32_t bone, int k) {
  const float t = static_cast<float>(k) * kKeySpacing;
  const float half = 0.01f * static_cast<float>(k) + 0.05f * static_cast<float>(bone);
  const float axis_len = std::sqrt(1.0f + 0.25f);
  return {t, std::sin(half) / axis_len, std::sin(half) * 0.5f / axis_len, 0.0f, std::cos(half)};
}

PositionKey position_key(uint32_t bone, int k) {
  const float t = static_cast<float>(k) * kKeySpacing;
  return {t, std::sin(0.1f * static_cast<float>(k + static_cast<int>(bone))), 1.0f, 0.0f};
}

CountedPtr<Animation> make_clip() {
  auto clip = CountedPtr<Animation>::adopt(new Animation());
  clip->length = kLength;
  clip->blend_time = 0.0f;
  clip->loops = 1;
  for (uint32_t i = 0; i < kBones; ++i) {
    auto c = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
    c->set_name(chain_bone_name(i));
    for (int k = 0; k < kKeys; ++k) {
      c->rotation_keys.push_back(rotation_key(i, k));
      c->position_keys.push_back(position_key(i, k));
    }
    clip->channels.push_back(c);
  }
  clip->rebuild_channel_map();
  return clip;
}

void BM_AnimatorUpdate(benchmark::State& state) {
  auto s = make_skeleton();
  Animator animator;
  animator.play(s.get(), make_clip(), "bench", "bench", PLAY_FROM_FIRST_KEYS);
  for (auto _ : state) {
    animator.update(kStep);
    benchmark::DoNotOptimize(s->get_bone(kBones - 1)->posed_local_matrix.m);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_AnimatorUpdate);

// Anchor: the same clip time, key pair and fraction per bone, then glm's
// slerp, mix and mat4_cast with the translation set, and the same product
// with the local matrix.
void BM_GlmKeyLoop(benchmark::State& state) {
  std::vector<glm::quat> rotations(kBones * kKeys);
  std::vector<glm::vec3> positions(kBones * kKeys);
  std::vector<glm::mat4> local(kBones), pose(kBones), posed_local(kBones);
  auto s = make_skeleton();
  for (uint32_t i = 0; i < kBones; ++i) {
    std::memcpy(glm::value_ptr(local[i]), s->get_bone(i)->local_matrix.m, sizeof(float) * 16);
    for (int k = 0; k < kKeys; ++k) {
      const RotationKey r = rotation_key(i, k);
      const PositionKey p = position_key(i, k);
      rotations[i * kKeys + k] = glm::quat(r.rot_w, r.rot_x, r.rot_y, r.rot_z);
      positions[i * kKeys + k] = glm::vec3(p.pos_x, p.pos_y, p.pos_z);
    }
  }
  float time = 0.0f;
  for (auto _ : state) {
    time = std::fmod(time + kStep, kLength);
    const int k = static_cast<int>(time / kKeySpacing);
    const float f = (time - static_cast<float>(k) * kKeySpacing) / kKeySpacing;
    for (uint32_t i = 0; i < kBones; ++i) {
      const size_t a = i * kKeys + static_cast<size_t>(k);
      const size_t b = k + 1 < kKeys ? a + 1 : i * kKeys;
      glm::mat4 m = glm::mat4_cast(glm::slerp(rotations[a], rotations[b], f));
      m[3] = glm::vec4(glm::mix(positions[a], positions[b], f), 1.0f);
      pose[i] = m;
      posed_local[i] = local[i] * m;
    }
    benchmark::DoNotOptimize(posed_local.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_GlmKeyLoop);

}  // namespace

ORV_BENCH_RATIO("BM_AnimatorUpdate", "BM_GlmKeyLoop", RatioReporter::TIME, 0);
