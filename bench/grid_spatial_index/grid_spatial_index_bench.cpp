// The grid spatial index against a brute-force scan and Bullet's dynamic
// AABB tree broad phase over the same boxes: four frustum-sized box
// queries over 50,000 indexed volumes in two layers, and 5,000 moving
// volumes re-filed after each move.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/scene/logic/nodes/layer_chooser.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"

namespace {

constexpr uint32_t kVolumes = 50000;
constexpr uint32_t kMoving = 5000;
constexpr float kWorld = 4096.0f;

// Small volumes in the first layer, large ones in the second.
class SizeChooser : public Scene::LayerChooser {
 public:
  float get_culling_distance(int32_t layer) override { return layer ? 2000.0f : 500.0f; }
  int32_t get_layer(Scene::VolumeNode* node, const char*) override {
    // Widths are drawn between 1 and 12, so about 4 in 11 volumes go to layer 1. A width of
    // exactly 8 stays in layer 0.
    return node->get_aabb().get_width() > 8.0f ? 1 : 0;
  }
};

// The fixed seed gives the same boxes on each call, so benchmarks that are compared work on equal
// data. A smaller count yields the first boxes of the larger set.
std::vector<AABB> make_boxes(uint32_t count) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> at(0.0f, kWorld), size(1.0f, 12.0f);
  std::vector<AABB> boxes;
  boxes.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    boxes.emplace_back(Vector3D(at(rng), 0.0f, at(rng)), size(rng), size(rng), size(rng));
  }
  return boxes;
}

// What a camera's view covers near the ground, at four places.
std::vector<AABB> frustum_boxes() {
  // The first box spans 500 to 900 in x and z and -50 to 150 in y, which takes in the full height
  // of volumes that stand at y 0 and are at most 12 tall. One view covers about 1/105 of the 4096
  // by 4096 ground, so roughly 480 of the 50,000 volumes have their corner inside it.
  return {
      AABB(Vector3D(500, -50, 500), 400, 200, 400), AABB(Vector3D(1800, -50, 2500), 400, 200, 400),
      AABB(Vector3D(3000, -50, 900), 400, 200, 400), AABB(Vector3D(100, -50, 3500), 400, 200, 400)};
}

// A tree of volume nodes, each under a parent of its own, filed in a
// two-layer index.
struct IndexedScene {
  explicit IndexedScene(const std::vector<AABB>& boxes) {
    index.set_locking(false);
    // Layers and chooser are in place before the first insert, since filing a volume depends on
    // them. The chooser's 0 and 1 stand for the layers in the order they are added here.
    index.add_layer(32.0f, 4, 0, 0, static_cast<int32_t>(kWorld), static_cast<int32_t>(kWorld), 32);
    index.add_layer(128.0f, 4, 0, 0, static_cast<int32_t>(kWorld), static_cast<int32_t>(kWorld), 8);
    index.set_layer_chooser(std::make_unique<SizeChooser>());
    root->set_tree(root.get());
    for (const AABB& b : boxes) {
      auto* parent = new Scene::Node;
      root->add_child(parent, false);
      auto* n = new Scene::VolumeNode;
      auto box = std::make_unique<BoxVolume>();
      // The volume starts at the node's own origin and carries only the size; the place goes into
      // the node's position. That lets BM_GridUpdateMoving move a box through set_position alone.
      box->set(Vector3D(0, 0, 0), b.get_size());
      n->set_original_own_volume(box.release());
      n->set_position(b.get_pos());
      parent->add_child(n, false);
      // Inserted once volume, position and parent are set, so the index files the node at its
      // final place.
      index.insert(n);
      nodes.push_back(n);
    }
  }

  // Declared before root and therefore destroyed after it: the tree is torn down while the index
  // still exists. The nodes vector only holds plain pointers to nodes handed to the tree.
  Scene::GridSpatialIndex index;
  std::unique_ptr<Scene::Node> root = std::make_unique<Scene::Node>();
  std::vector<Scene::VolumeNode*> nodes;
};

btVector3 bt(const Vector3D& v) {
  return {v.x, v.y, v.z};
}

// Only counts, whereas the grid query and the brute-force scan also write each hit into an array.
struct CountingCallback : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy*) override {
    ++hits;
    return true;
  }
  uint64_t hits = 0;
};

struct BulletScene {
  explicit BulletScene(const std::vector<AABB>& boxes) {
    // Puts pair finding off to Bullet's collide step, which nothing here runs, so creating and
    // moving proxies costs tree work without a search for overlaps.
    broadphase.m_deferedcollide = true;
    for (const AABB& b : boxes) {
      proxies.push_back(broadphase.createProxy(bt(b.get_pos()), bt(b.get_pos_size()),
                                               BOX_SHAPE_PROXYTYPE, nullptr, 1, -1, nullptr));
    }
  }
  ~BulletScene() {
    // The broad phase allocated the proxies and frees them through destroyProxy. This has to
    // happen while it is alive, and a destructor's body runs before the members are destroyed.
    for (btBroadphaseProxy* p : proxies) broadphase.destroyProxy(p, nullptr);
  }

  btDbvtBroadphase broadphase;
  std::vector<btBroadphaseProxy*> proxies;
};

void BM_GridQueryLayerBoxes(benchmark::State& state) {
  IndexedScene scene(make_boxes(kVolumes));
  const std::vector<AABB> views = frustum_boxes();
  // Room for every volume, so the limit passed with the query cannot cut a result short. Each view
  // writes over the results of the one before.
  std::vector<Scene::VolumeNode*> found(kVolumes);
  uint64_t hits = 0;
  for (auto _ : state) {
    for (const AABB& view : views) {
      hits += scene.index.query_layer_boxes(found.data(), kVolumes, &view, 1, 0, false);
    }
    benchmark::DoNotOptimize(found.data());
  }
  // The total divided by the iterations gives the hits of one pass over all four views. The two
  // anchors report the same figure, so the results can be compared.
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GridQueryLayerBoxes);

// Anchor: every box tested against each view.
void BM_BruteForceBoxes(benchmark::State& state) {
  const std::vector<AABB> boxes = make_boxes(kVolumes);
  const std::vector<AABB> views = frustum_boxes();
  std::vector<const AABB*> found(kVolumes);
  uint64_t hits = 0;
  for (auto _ : state) {
    for (const AABB& view : views) {
      uint32_t n = 0;
      for (const AABB& b : boxes) {
        // A box is entered at most once per view and n restarts with each view, so found cannot
        // overflow.
        if (b.intersects_with(view)) found[n++] = &b;
      }
      hits += n;
    }
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BruteForceBoxes);

// Anchor: Bullet's dynamic AABB tree over the same boxes.
void BM_BulletAabbTest(benchmark::State& state) {
  BulletScene scene(make_boxes(kVolumes));
  const std::vector<AABB> views = frustum_boxes();
  CountingCallback callback;
  for (auto _ : state) {
    for (const AABB& view : views) {
      scene.broadphase.aabbTest(bt(view.get_pos()), bt(view.get_pos_size()), callback);
    }
  }
  state.counters["hits"] =
      static_cast<double>(callback.hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BulletAabbTest);

// Every second volume moves within its cells, the others across cells;
// each iteration moves all of them there or back.
float offset_of(uint32_t i) {
  return i % 2 ? 0.25f : 40.0f;
}

void BM_GridUpdateMoving(benchmark::State& state) {
  const std::vector<AABB> boxes = make_boxes(kMoving);
  IndexedScene scene(boxes);
  float sign = 1.0f;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kMoving; ++i) {
      // The target is computed from the original box, not from the current position, so no drift
      // builds up. The first iteration shifts volume 0 by 40 and volume 1 by 0.25 in x and z, the
      // second puts both back, and so every call changes a position.
      const float d = sign > 0 ? offset_of(i) : 0.0f;
      // The loop makes no call on the index itself; re-filing is left to what set_position sets
      // off.
      scene.nodes[i]->set_position(boxes[i].get_pos() + Vector3D(d, 0.0f, d));
    }
    sign = -sign;
  }
}
BENCHMARK(BM_GridUpdateMoving);

// Anchor: Bullet's broad phase told the same boxes.
void BM_BulletSetAabb(benchmark::State& state) {
  const std::vector<AABB> boxes = make_boxes(kMoving);
  BulletScene scene(boxes);
  float sign = 1.0f;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kMoving; ++i) {
      const float d = sign > 0 ? offset_of(i) : 0.0f;
      const Vector3D shift(d, 0.0f, d);
      // Both corners get the same shift, so the box keeps its size.
      scene.broadphase.setAabb(scene.proxies[i], bt(boxes[i].get_pos() + shift),
                               bt(boxes[i].get_pos_size() + shift), nullptr);
    }
    sign = -sign;
  }
}
BENCHMARK(BM_BulletSetAabb);

}  // namespace

// The grid query has two anchors, the scan and the tree; the updates are set against Bullet alone.
ORV_BENCH_RATIO("BM_GridQueryLayerBoxes", "BM_BruteForceBoxes", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_GridQueryLayerBoxes", "BM_BulletAabbTest", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_GridUpdateMoving", "BM_BulletSetAabb", RatioReporter::TIME, 0);
