/*
 * Compares a grid index of three layers with a plain scan over the same leaves, so the expected
 * answers never depend on the grid's cells. The fixture hangs random boxed leaves under shared
 * parents in one tree, files them in the index and records them in `all`. The tests then query by
 * box, by one box per layer, with appending and by volume. Both sides are sorted by address before
 * comparing, because the index may report its finds in another order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/math/volumes/volume_intersection.h"
#include "core_engine/scene/logic/nodes/layer_chooser.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "tests/core_engine/scene/logic/spatial_index/typed_volume_node.h"

namespace {

using Scene::GridSpatialIndex;
using Scene::Node;
using Scene::VolumeNode;
using Nodes = std::vector<VolumeNode*>;

constexpr int32_t kTypes = 4;
// Lies far outside the layers, yet even 4 * kHuge = 4e30 is finite in a float, so boxes built from
// it have no infinite sides.
constexpr float kHuge = 1e30f;

// Spreads nodes over the three layers by id.
class ThirdsChooser : public Scene::LayerChooser {
 public:
  float get_culling_distance(int32_t layer) override { return 100.0f * (layer + 1); }
  // The result has to be one of the indices add_layer returned, 0 to 2; a leaf with id 7 goes to
  // layer 1.
  int32_t get_layer(VolumeNode* node, const char*) override {
    return static_cast<int32_t>(node->get_id() % 3);
  }
};

// Sorting keeps repeats, so a leaf reported twice still makes the comparison with the scan fail.
Nodes sorted(Nodes v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A scene of boxed leaves under plain parents, all in one tree, filed in a
// three-layer index; `all` holds every leaf ever made and still alive.
class GridOracle : public ::testing::Test {
 protected:
  // The seed is fixed so that a failing run can be repeated.
  GridOracle() : rng(20261218) {
    // Comes before the parents are added; findable counts only leaves that have a tree.
    root->set_tree(root.get());
    EXPECT_EQ(index.add_layer(10.0f, kTypes, 0, 0, 500, 500, 5), 0);
    EXPECT_EQ(index.add_layer(25.0f, kTypes, -100, -100, 700, 700, 4), 1);
    // Its last partial block of cells lies outside the block grid.
    EXPECT_EQ(index.add_layer(7.5f, kTypes, 50, 20, 333, 401, 3), 2);
    // Must be in place before the first leaf is inserted, since it decides the layers the leaves
    // are spread over.
    index.set_layer_chooser(std::make_unique<ThirdsChooser>());
    index.set_locking(false);
    for (int i = 0; i < 200; ++i) {
      parents.push_back(new Node);
      root->add_child(parents.back(), false);
    }
  }

  // Detached leaves hang under no parent, so tearing down the tree cannot reach them.
  ~GridOracle() override {
    for (VolumeNode* n : loose) delete n;
  }

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  // Yields 0 to n - 1, both included, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // The limits lo and hi apply to x and z only; y stays within -20 to 20, and each side gets its
  // own random length.
  AABB random_box(float lo, float hi, float min_size, float max_size) {
    const Vector3D p{uniform(lo, hi), uniform(-20, 20), uniform(lo, hi)};
    return AABB(p, uniform(min_size, max_size), uniform(min_size, max_size),
                uniform(min_size, max_size));
  }

  // The box and the parent are set before the insert, so the index sees a leaf that already has
  // bounds and a tree. The tree owns the leaf; the returned pointer is only borrowed.
  TypedVolumeNode* add_leaf(const Vector3D& lo, const Vector3D& hi) {
    auto* n = new TypedVolumeNode(pick(kTypes));
    n->set_box(lo, hi);
    parents[pick(static_cast<int>(parents.size()))]->add_child(n, false);
    index.insert(n);
    all.push_back(n);
    return n;
  }

  TypedVolumeNode* add_random_leaf() {
    const AABB b = random_box(-150, 650, 0.5f, 40);
    return add_leaf(b.get_pos(), b.get_pos_size());
  }

  // The rule for what a query must report. Leaves that were taken out of the index, detached or
  // hidden stay in `all`, and this test is what leaves them out of the expected result.
  static bool findable(VolumeNode* n, int32_t type) {
    return n->get_spatial_object() && n->get_tree() && n->is_visible() && n->get_type() == type;
  }

  Nodes brute_box(const AABB& box, int32_t type) {
    Nodes out;
    for (VolumeNode* n : all) {
      if (findable(n, type) && n->get_aabb().intersects_with(box)) out.push_back(n);
    }
    return sorted(out);
  }

  // Each leaf is tested against the box of its own layer, and a layer without one falls back to
  // boxes[0]. With two boxes, leaves of layer 2 are tested against boxes[0]. The list must
  // therefore hold at least one box.
  Nodes brute_layers(const std::vector<AABB>& boxes, int32_t type) {
    Nodes out;
    for (VolumeNode* n : all) {
      const auto layer = static_cast<size_t>(n->get_spatial_layer());
      const AABB& box = layer < boxes.size() ? boxes[layer] : boxes[0];
      if (findable(n, type) && n->get_aabb().intersects_with(box)) out.push_back(n);
    }
    return sorted(out);
  }

  // Runs three random queries on the index as it stands. The third is, one time in four, a box
  // from -2e30 to 2e30 on each axis, which reaches the leaves with huge bounds too.
  void check_queries() {
    for (int q = 0; q < 3; ++q) {
      const int32_t type = pick(kTypes);
      const AABB box = q == 2 && pick(4) == 0
                           ? AABB(Vector3D(-2 * kHuge), 4 * kHuge, 4 * kHuge, 4 * kHuge)
                           : random_box(-200, 700, 1, 250);
      const Nodes got = sorted(index.query_box(box, type, false));
      total_found += got.size();
      EXPECT_EQ(got, brute_box(box, type));
      // Sorting puts repeats side by side, so this catches a leaf that was reported more than
      // once.
      EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());

      std::vector<AABB> boxes = {box, random_box(-200, 700, 1, 250), random_box(-200, 700, 1, 250)};
      for (uint32_t count = 0; count <= 3; ++count) {
        // One slot more than there are leaves, so a correct result is never cut short by the
        // array's size.
        std::vector<VolumeNode*> array(all.size() + 1);
        const uint32_t n = index.query_layer_boxes(
            array.data(), static_cast<uint32_t>(array.size()), boxes.data(), count, type, false);
        array.resize(n);
        // A count of 0 is expected to act like a count of 1, with the first box serving all
        // layers.
        const std::vector<AABB> used(boxes.begin(), boxes.begin() + std::max(count, 1u));
        EXPECT_EQ(sorted(array), brute_layers(used, type)) << "box count " << count;
      }
    }
  }

  std::mt19937 rng;
  GridSpatialIndex index;
  // Declared after the index and so destroyed before it: the nodes go while the index they were
  // filed in still exists.
  std::unique_ptr<Node> root = std::make_unique<Node>();
  std::vector<Node*> parents;
  Nodes all;
  // Holds the leaves of `all` that have no parent at the moment. The step that detaches or
  // reattaches a leaf has to keep this list in step, or the destructor would delete a leaf twice
  // or miss it.
  Nodes loose;
  size_t total_found = 0;
};

// Starts from 10004 leaves and makes 150 random changes, querying after each one, so a leaf left
// in a stale cell shows up soon after the change that caused it. At most 150 leaves are deleted,
// so pick always has one to choose.
TEST_F(GridOracle, QueriesMatchABruteForceScanThroughRandomChanges) {
  for (int i = 0; i < 10000; ++i) add_random_leaf();
  // Bounds the grid cannot place by their value: at its edges.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  add_leaf({nan, 0, nan}, {nan, 1, nan});
  add_leaf({-kHuge, 0, -kHuge}, {kHuge, 1, kHuge});
  add_leaf({kHuge, 0, kHuge}, {2 * kHuge, 1, 2 * kHuge});
  add_leaf({-2 * kHuge, 0, 3}, {-kHuge, 1, 4});
  check_queries();

  for (int step = 0; step < 150; ++step) {
    VolumeNode* n = all[pick(static_cast<int>(all.size()))];
    switch (pick(6)) {
      case 0:
        add_random_leaf();
        break;
      case 1:
        n->set_position(uniform(-100, 100), 0, uniform(-100, 100));
        break;
      case 2:
        // The leaf stays in the tree and in `all`; only its filing in the index ends.
        index.remove_node(n);
        break;
      case 3:
        n->set_visible(!n->is_visible());
        break;
      case 4:
        if (n->get_parent()) {
          n->detach_from_parent();
          loose.push_back(n);
        } else {
          parents[pick(static_cast<int>(parents.size()))]->add_child(n, false);
          loose.erase(std::find(loose.begin(), loose.end(), n));
        }
        break;
      case 5:
        // Detached leaves are skipped, so `loose` never holds a deleted pointer.
        if (n->get_parent()) {
          all.erase(std::find(all.begin(), all.end(), n));
          delete n;
        }
        break;
    }
    check_queries();
  }
  // Guards against a run in which both sides agree only because the queries found next to nothing.
  EXPECT_GT(total_found, 10000u);
}

TEST_F(GridOracle, AppendMergesTwoQueries) {
  for (int i = 0; i < 2000; ++i) add_random_leaf();
  const AABB a = random_box(0, 300, 50, 150), b = random_box(200, 500, 50, 150);
  for (int32_t type = 0; type < kTypes; ++type) {
    index.query_box(a, type, false);
    // Makes the next query add to the result of the one before it. That query also clears the
    // flag, as the checks below show, so the last query starts from an empty result again.
    index.set_append(true);
    const Nodes both = sorted(index.query_box(b, type, false));
    // A set, because a leaf that touches both boxes must appear once in the merged result. Its
    // order is by address, which matches sorted.
    std::set<VolumeNode*> expected;
    for (VolumeNode* n : brute_box(a, type)) expected.insert(n);
    for (VolumeNode* n : brute_box(b, type)) expected.insert(n);
    EXPECT_EQ(both, Nodes(expected.begin(), expected.end()));
    EXPECT_FALSE(index.get_append());
    EXPECT_EQ(sorted(index.query_box(b, type, false)), brute_box(b, type));
  }
}

TEST_F(GridOracle, VolumeQueriesKeepWhatTheVolumeTestPasses) {
  for (int i = 0; i < 4000; ++i) add_random_leaf();
  for (int q = 0; q < 20; ++q) {
    SphereVolume sphere;
    sphere.set(Vector3D(uniform(0, 500), 0, uniform(0, 500)), uniform(5, 60));
    const int32_t type = pick(kTypes);
    const AABB& area = sphere.get_aabb();
    Nodes expected;
    std::set<Node*> expected_parents;
    // The scan's result is already sorted, so `expected` is sorted too, as the binary search below
    // requires.
    for (VolumeNode* n : brute_box(area, type)) {
      if (VolumeIntersection::test(sphere, *n->get_volume())) {
        expected.push_back(n);
        expected_parents.insert(n->get_parent());
      }
    }
    EXPECT_EQ(sorted(index.query_volume(sphere, type, nullptr, false)), expected);

    std::vector<VolumeNode*> array(all.size());
    const uint32_t count = index.query_volume_array(
        array.data(), static_cast<uint32_t>(array.size()), sphere, type, &area, true);
    std::set<Node*> parents_seen;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_TRUE(parents_seen.insert(array[i]->get_parent()).second) << "one per parent";
      EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), array[i]));
    }
    EXPECT_EQ(parents_seen, expected_parents);
  }
}

}  // namespace
