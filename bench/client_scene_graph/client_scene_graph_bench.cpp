// Deleting a 100,000-node subtree through the client scene graph's deferred
// queue, frame by frame until it is empty, against a plain delete of the
// same subtree. The deferred run reports its worst frame.
// A default (directional) light node added to and deleted from the client's
// grid, against a point light of a few cells.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/light_node.h"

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

// The node is added and deleted: filing and unfiling its light volume.
void add_and_delete_light(benchmark::State& state, bool positional) {
  Scene::ClientSceneGraph graph;
  for (auto _ : state) {
    Scene::LightNode* light = graph.create_light_node();
    if (positional) {
      light->get_light().set_type(Light::POINT);
      light->get_light().range_end = 40.0f;
    }
    graph.get_root_node()->add_child(light, false);
    delete light;
  }
}

void BM_DirectionalLightAddDelete(benchmark::State& state) {
  add_and_delete_light(state, false);
}
BENCHMARK(BM_DirectionalLightAddDelete)->Unit(benchmark::kMicrosecond);

// Anchor: a point light whose sphere covers a few cells.
void BM_PointLightAddDelete(benchmark::State& state) {
  add_and_delete_light(state, true);
}
BENCHMARK(BM_PointLightAddDelete)->Unit(benchmark::kMicrosecond);

}  // namespace

ORV_BENCH_RATIO("BM_DirectionalLightAddDelete", "BM_PointLightAddDelete", RatioReporter::TIME, 4);
ORV_BENCH_RATIO("BM_DeferredDelete", "BM_PlainDelete", RatioReporter::TIME, 0);
