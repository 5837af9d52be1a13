// Skeleton::update of a 60-bone skeleton with every bone used, against a
// plain glm loop that multiplies the same local and parent matrices and
// stores the transposed skin matrices.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"

namespace {

constexpr uint32_t kBones = 60;

// Six chains of ten bones hanging from bone 0.
int32_t parent_of(uint32_t i) {
  // Bones 1, 11, 21, 31, 41 and 51 hang from the root, any other from its predecessor: bone 12
  // from 11. A parent's index is thus always lower than its child's, which BM_GlmBoneLoop relies
  // on.
  if (i == 0) return -1;
  return i % 10 == 1 ? 0 : static_cast<int32_t>(i - 1);
}

Matrix4D local_of(uint32_t i) {
  Matrix4D m;
  m.load_rotate_y(0.1f * static_cast<float>(i));
  m.set_translation({0.1f, 1.0f, 0.05f * static_cast<float>(i % 7)});
  return m;
}

Matrix4D pose_of(uint32_t i) {
  Matrix4D m;
  m.load_rotate_x(0.02f * static_cast<float>(i % 5));
  return m;
}

std::unique_ptr<Skeleton> make_skeleton() {
  auto s = std::make_unique<Skeleton>(kBones);
  for (uint32_t i = 0; i < kBones; ++i) {
    auto b = std::make_unique<Bone>();
    b->set_name("bone_" + std::to_string(i));
    b->set_local_matrix(local_of(i));
    b->set_pose_matrix(pose_of(i));
    s->add_bone(std::move(b));
  }
  // Parents are linked once all bones are in the skeleton. Starting at 1 skips the root, whose -1
  // would not survive the unsigned cast.
  for (uint32_t i = 1; i < kBones; ++i) {
    s->get_bone(i)->set_parent(s->get_bone(static_cast<uint32_t>(parent_of(i))));
  }
  s->update();
  return s;
}

// Copies the floats in storage order without transposing, so m.m must not be larger than a
// glm::mat4.
glm::mat4 to_glm(const Matrix4D& m) {
  glm::mat4 g;
  std::memcpy(glm::value_ptr(g), m.m, sizeof m.m);
  return g;
}

void BM_SkeletonUpdate(benchmark::State& state) {
  auto s = make_skeleton();
  for (auto _ : state) {
    s->update();
    benchmark::DoNotOptimize(s->get_skin_matrix_list().data());
    // Makes the compiler treat memory as read here, so the matrix writes of each round cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_SkeletonUpdate);

// Anchor: the same products in parent-first order, in glm.
void BM_GlmBoneLoop(benchmark::State& state) {
  auto s = make_skeleton();
  // The inputs are copied into flat arrays beforehand, so the timed loop never touches a Bone.
  std::vector<glm::mat4> posed_local(kBones), inverse_bind(kBones), model(kBones), skin(kBones);
  std::vector<int32_t> parent(kBones);
  for (uint32_t i = 0; i < kBones; ++i) {
    posed_local[i] = to_glm(s->get_bone(i)->posed_local_matrix);
    inverse_bind[i] = to_glm(s->get_bone(i)->inverse_bind_matrix);
    parent[i] = parent_of(i);
  }
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBones; ++i) {
      // model[parent[i]] was already computed in this same round, because the parent comes earlier
      // in the order.
      model[i] = parent[i] < 0 ? posed_local[i] : model[parent[i]] * posed_local[i];
      skin[i] = glm::transpose(model[i] * inverse_bind[i]);
    }
    benchmark::DoNotOptimize(skin.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_GlmBoneLoop);

}  // namespace

ORV_BENCH_RATIO("BM_SkeletonUpdate", "BM_GlmBoneLoop", RatioReporter::TIME, 0);
