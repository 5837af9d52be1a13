// Matrix4D multiply, inverse and point transform against glm over 256
// random affine matrices.
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "core_engine/math/matrix4d.h"

namespace {
constexpr size_t COUNT = 256;

// Builds each matrix as translation times rotation times scale, so the bottom row stays 0, 0, 0,
// 1. The fixed seed makes repeated calls return the same matrices, which lets both libraries work
// on equal input.
std::vector<glm::mat4> make_glm() {
  std::mt19937 rng(3);
  // Scales start at 0.1, away from zero, so that every matrix has an inverse.
  std::uniform_real_distribution<float> d(-10, 10), s(0.1f, 10);
  std::vector<glm::mat4> out(COUNT);
  for (auto& m : out) {
    m = glm::translate(glm::mat4(1), glm::vec3(d(rng), d(rng), d(rng)));
    // The angle is in radians. The 0.01 is added before normalizing, so a draw of three zeros
    // would still give an axis with a length.
    m = glm::rotate(m, d(rng), glm::normalize(glm::vec3(d(rng), d(rng), d(rng)) + 0.01f));
    m = glm::scale(m, glm::vec3(s(rng), s(rng), s(rng)));
  }
  return out;
}

std::vector<Matrix4D> make_ours() {
  std::vector<Matrix4D> out(COUNT);
  auto g = make_glm();
  // 64 bytes are 16 floats. They are copied in glm's memory order, column after column, with no
  // transposing.
  for (size_t i = 0; i < COUNT; ++i) std::memcpy(out[i].m, glm::value_ptr(g[i]), 64);
  return out;
}
}  // namespace

static void BM_MatMul_Ours(benchmark::State& state) {
  auto a = make_ours();
  std::vector<Matrix4D> out(COUNT);
  for (auto _ : state) {
    // Each matrix is multiplied by its neighbour, and the modulo wraps the last one: 255 pairs
    // with 0. Results go to a separate array, so the inputs stay the same in every round.
    for (size_t i = 0; i < COUNT; ++i) out[i] = a[i] * a[(i + 1) % COUNT];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts single matrices, so the reported rate is per multiplication and not per pass over the
  // array.
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_MatMul_Ours);

static void BM_MatMul_Glm(benchmark::State& state) {
  auto a = make_glm();
  std::vector<glm::mat4> out(COUNT);
  for (auto _ : state) {
    for (size_t i = 0; i < COUNT; ++i) out[i] = a[i] * a[(i + 1) % COUNT];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_MatMul_Glm);

static void BM_Inverse_Ours(benchmark::State& state) {
  auto a = make_ours();
  std::vector<Matrix4D> out(COUNT);
  for (auto _ : state) {
    // The inverse is computed afresh from the unchanged input each round, never from an earlier
    // result.
    for (size_t i = 0; i < COUNT; ++i) out[i] = a[i].get_as_inverse();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Inverse_Ours);

static void BM_Inverse_Glm(benchmark::State& state) {
  auto a = make_glm();
  std::vector<glm::mat4> out(COUNT);
  for (auto _ : state) {
    for (size_t i = 0; i < COUNT; ++i) out[i] = glm::inverse(a[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Inverse_Glm);

static void BM_TransformPoint_Ours(benchmark::State& state) {
  auto a = make_ours();
  std::vector<Vector3D> out(COUNT);
  for (auto _ : state) {
    // The z coordinate follows the index, so the points differ from matrix to matrix.
    for (size_t i = 0; i < COUNT; ++i) out[i] = a[i].transform(Vector3D(1.0f, 2.0f, float(i)));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_TransformPoint_Ours);

static void BM_TransformPoint_Glm(benchmark::State& state) {
  auto a = make_glm();
  std::vector<glm::vec3> out(COUNT);
  for (auto _ : state) {
    // The w of 1 makes the translation count. With affine matrices the result's w is 1 as well, so
    // dropping it needs no division.
    for (size_t i = 0; i < COUNT; ++i)
      out[i] = glm::vec3(a[i] * glm::vec4(1.0f, 2.0f, float(i), 1.0f));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_TransformPoint_Glm);
