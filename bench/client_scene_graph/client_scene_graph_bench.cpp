// Deleting a 100,000-node subtree through the client scene graph's deferred
// queue, frame by frame until it is empty, against a plain delete of the
// same subtree. The deferred run reports its worst frame.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"

namespace {

constexpr int kBranches = 100;
constexpr int kLeaves = 999;
constexpr int kNodes = kBranches * (kLeaves + 1);

Scene::Node* make_subtree() {
  auto* root = new Scene::Node;
  for (int b = 1; b < kBranches; ++b) {
    auto* branch = new Scene::Node;
    for (int l = 0; l < kLeaves; ++l) branch->add_child(new Scene::Node, false);
    root->add_child(branch, false);
  }
  // The root's own leaves make the count whole.
  for (int l = 0; l < kLeaves; ++l) root->add_child(new Scene::Node, false);
  return root;
}

void BM_DeferredDelete(benchmark::State& state) {
  CentralTimer timer("");
  Scene::ClientSceneGraph graph;
  double worst_ms = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Scene::Node* subtree = make_subtree();
    graph.get_root_node()->add_child(subtree, false);
    state.ResumeTiming();
    graph.delete_node_deferred(subtree);
    while (graph.get_deferred_count() > 0) {
      const auto start = std::chrono::steady_clock::now();
      timer.update();
      const std::chrono::duration<double, std::milli> frame =
          std::chrono::steady_clock::now() - start;
      worst_ms = std::max(worst_ms, frame.count());
    }
  }
  state.counters["worst_frame_ms"] = worst_ms;
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_DeferredDelete)->Unit(benchmark::kMillisecond);

// Anchor: the same subtree detached and deleted at once.
void BM_PlainDelete(benchmark::State& state) {
  CentralTimer timer("");
  Scene::ClientSceneGraph graph;
  for (auto _ : state) {
    state.PauseTiming();
    Scene::Node* subtree = make_subtree();
    graph.get_root_node()->add_child(subtree, false);
    state.ResumeTiming();
    delete subtree;
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PlainDelete)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_DeferredDelete", "BM_PlainDelete", RatioReporter::TIME, 0);
