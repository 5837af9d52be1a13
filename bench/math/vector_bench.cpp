// Hot vector operations over arrays of 1024 vectors: ours against glm.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include "core_engine/math/plane.h"
#include "core_engine/math/vector3d.h"

namespace {
// As glm::vec3, 1024 vectors take 12 KB, so the arrays are small and the arithmetic weighs more
// than memory access.
constexpr size_t COUNT = 1024;

// V needs a constructor from three floats. The seed fixes the number sequence, so both libraries
// get vectors drawn from the same values, and different seeds give the two operands different
// data.
template <typename V>
std::vector<V> make_vectors(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-10, 10);
  std::vector<V> out(COUNT);
  for (auto& v : out) v = V(d(rng), d(rng), d(rng));
  return out;
}
}  // namespace

static void BM_Dot_Ours(benchmark::State& state) {
  auto a = make_vectors<Vector3D>(1), b = make_vectors<Vector3D>(2);
  for (auto _ : state) {
    // The sum starts again each round and is handed to DoNotOptimize, without which the compiler
    // could drop the whole loop. Adding floats in order also makes each step wait for the one
    // before, on both sides alike.
    float sum = 0;
    for (size_t i = 0; i < COUNT; ++i) sum += a[i].dot(b[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Dot_Ours);

static void BM_Dot_Glm(benchmark::State& state) {
  auto a = make_vectors<glm::vec3>(1), b = make_vectors<glm::vec3>(2);
  for (auto _ : state) {
    float sum = 0;
    for (size_t i = 0; i < COUNT; ++i) sum += glm::dot(a[i], b[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Dot_Glm);

static void BM_Cross_Ours(benchmark::State& state) {
  auto a = make_vectors<Vector3D>(1), b = make_vectors<Vector3D>(2);
  std::vector<Vector3D> out(COUNT);
  for (auto _ : state) {
    // Between two Vector3D the * operator stands opposite glm::cross, not a product by components.
    for (size_t i = 0; i < COUNT; ++i) out[i] = a[i] * b[i];
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the results as read, so the stores of one round cannot be dropped
    // because the next overwrites them.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Cross_Ours);

static void BM_Cross_Glm(benchmark::State& state) {
  auto a = make_vectors<glm::vec3>(1), b = make_vectors<glm::vec3>(2);
  std::vector<glm::vec3> out(COUNT);
  for (auto _ : state) {
    for (size_t i = 0; i < COUNT; ++i) out[i] = glm::cross(a[i], b[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Cross_Glm);

static void BM_Normalize_Ours(benchmark::State& state) {
  auto a = make_vectors<Vector3D>(1);
  std::vector<Vector3D> out(COUNT);
  for (auto _ : state) {
    // Writes to out and leaves a as it was; normalizing in place would feed unit vectors to every
    // round after the first.
    for (size_t i = 0; i < COUNT; ++i) out[i] = a[i].normalized();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Normalize_Ours);

static void BM_Normalize_Glm(benchmark::State& state) {
  auto a = make_vectors<glm::vec3>(1);
  std::vector<glm::vec3> out(COUNT);
  for (auto _ : state) {
    // glm divides by the length without a check for zero, so the input should hold no zero vector.
    for (size_t i = 0; i < COUNT; ++i) out[i] = glm::normalize(a[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Normalize_Glm);

// Signed distances of points to a plane: the inner loop of culling.
static void BM_PlaneDistance_Ours(benchmark::State& state) {
  auto a = make_vectors<Vector3D>(1);
  // Built once outside the loop, so only the distance calls are timed.
  const Plane p(Vector3D(1, 2, 3), Vector3D(0.3f, 0.9f, -0.2f));
  for (auto _ : state) {
    int front = 0;
    // The comparison adds 1 or 0, so points are counted without a branch in the source.
    for (size_t i = 0; i < COUNT; ++i) front += p.get_distance(a[i]) > 0;
    benchmark::DoNotOptimize(front);
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_PlaneDistance_Ours);

static void BM_PlaneDistance_Glm(benchmark::State& state) {
  auto a = make_vectors<glm::vec3>(1);
  // The same plane written as normal and offset: -1.5 is minus the dot product of (1, 2, 3) and
  // the normal, 0.3 + 1.8 - 0.6.
  const glm::vec4 p(0.3f, 0.9f, -0.2f, -1.5f);
  for (auto _ : state) {
    int front = 0;
    // The w of 1 adds the offset: the point (10, 0, 0) gives 3 - 1.5 = 1.5 and is counted as in
    // front.
    for (size_t i = 0; i < COUNT; ++i) front += glm::dot(p, glm::vec4(a[i], 1.0f)) > 0;
    benchmark::DoNotOptimize(front);
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_PlaneDistance_Glm);
