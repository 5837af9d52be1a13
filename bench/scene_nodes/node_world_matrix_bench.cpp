// Moving the root of a 10,000-node tree and reading every node's world
// matrix, against a plain loop of the same 10,000 matrix products over an
// array in parent-first order.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/scene/logic/nodes/node.h"

namespace {

constexpr uint32_t kNodes = 10000;

// Each node hangs from node (i - 1) / 4, so parents come first.
uint32_t parent_of(uint32_t i) {
  return (i - 1) / 4;
}

Matrix4D local_of(uint32_t i) {
  Matrix4D m;
  m.load_rotate_y(0.01f * static_cast<float>(i % 97));
  m.set_translation({0.5f, 0.1f * static_cast<float>(i % 5), -0.25f});
  return m;
}

void BM_NodeTreeWorldMatrices(benchmark::State& state) {
  auto root = std::make_unique<Scene::Node>();
  std::vector<Scene::Node*> nodes{root.get()};
  root->set_transform(local_of(0));
  for (uint32_t i = 1; i < kNodes; ++i) {
    auto* n = new Scene::Node;
    n->set_transform(local_of(i));
    nodes[parent_of(i)]->add_child(n, false);
    nodes.push_back(n);
  }
  float x = 0.0f;
  for (auto _ : state) {
    root->set_position(x, 0.0f, 0.0f);
    x += 0.001f;
    for (Scene::Node* n : nodes) benchmark::DoNotOptimize(n->get_world_matrix().m[12]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_NodeTreeWorldMatrices);

// Anchor: the same products over arrays.
void BM_MatrixArrayProducts(benchmark::State& state) {
  std::vector<Matrix4D> local(kNodes), world(kNodes);
  std::vector<uint32_t> parent(kNodes);
  for (uint32_t i = 0; i < kNodes; ++i) {
    local[i] = local_of(i);
    parent[i] = i == 0 ? 0 : parent_of(i);
  }
  float x = 0.0f;
  for (auto _ : state) {
    local[0].set_translation({x, 0.0f, 0.0f});
    x += 0.001f;
    world[0] = local[0];
    for (uint32_t i = 1; i < kNodes; ++i) world[i] = world[parent[i]] * local[i];
    benchmark::DoNotOptimize(world.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_MatrixArrayProducts);

}  // namespace

ORV_BENCH_RATIO("BM_NodeTreeWorldMatrices", "BM_MatrixArrayProducts", RatioReporter::TIME, 0);
