/*
 * Tests the index's locking from several threads. One test shows that a query with locking off
 * does not wait for the index's mutex; the other runs queries on four threads while the main
 * thread changes nodes between lock and unlock. Nodes get their box and tree before they are
 * inserted, and the threads are joined before the index goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "tests/core_engine/scene/logic/spatial_index/typed_volume_node.h"

namespace {

using Scene::GridSpatialIndex;
using Scene::Node;
using Scene::VolumeNode;

// Another thread holds the mutex until the query has returned, so a query that waited for it would
// hang the test instead of failing a check.
TEST(GridIndexThreads, WithoutLockingAQueryIgnoresAHeldMutex) {
  GridSpatialIndex index(10, 4, 0, 0, 100, 100, 2);
  index.set_locking(false);
  Node root;
  root.set_tree(&root);
  auto* n = new TypedVolumeNode;
  n->set_box({1, 0, 1}, {2, 1, 2});
  root.add_child(n, false);
  VolumeNode* nodes[] = {n};
  index.insert_many(nodes, 1);
  EXPECT_FALSE(index.get_locking());

  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    // Locked and unlocked on the same thread, as a mutex requires.
    index.get_mutex().lock();
    held = true;
    while (!done) std::this_thread::yield();
    index.get_mutex().unlock();
  });
  while (!held) std::this_thread::yield();
  EXPECT_EQ(index.query_box(AABB(Vector3D(0, 0, 0), 5, 5, 5), 0, false).size(), 1u);
  done = true;
  holder.join();
}

TEST(GridIndexThreads, QueriesOnFourThreadsWhileTheMainThreadMovesNodes) {
  GridSpatialIndex index(8, 4, 0, 0, 512, 512, 4);
  index.add_layer(32, 4, 0, 0, 512, 512, 2);
  Node root;
  root.set_tree(&root);
  std::vector<TypedVolumeNode*> nodes;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> at(0, 500);
  for (int i = 0; i < 2000; ++i) {
    auto* parent = new Node;
    root.add_child(parent, false);
    auto* n = new TypedVolumeNode(i % 4);
    n->set_box({0, 0, 0}, {4, 2, 4});
    parent->add_child(n, false);
    n->set_position(at(rng), 0, at(rng));
    nodes.push_back(n);
  }
  // insert_many takes an array of base pointers, so the typed pointers are copied into one.
  std::vector<VolumeNode*> batch(nodes.begin(), nodes.end());
  index.insert_many(batch.data(), static_cast<uint32_t>(batch.size()));
  EXPECT_TRUE(index.get_locking());

  std::atomic<bool> stop{false};
  std::atomic<uint32_t> found{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    // Takes t by value because the loop goes on changing it. It also serves as the node type, 0 to
    // 3, matching i % 4 above.
    readers.emplace_back([&, t] {
      std::vector<VolumeNode*> array(500);
      const AABB boxes[2] = {AABB(Vector3D(64.0f * t, -1, 0), 128, 4, 256),
                             AABB(Vector3D(0, -1, 64.0f * t), 256, 4, 128)};
      while (!stop) {
        found += index.query_layer_boxes(array.data(), 500, boxes, 2, t, true);
      }
    });
  }
  for (int round = 0; round < 20000; ++round) {
    TypedVolumeNode* n = nodes[rng() % nodes.size()];
    // Each change happens under the index's lock, so that a reader's query does not run in the
    // middle of it.
    index.lock();
    n->set_position(at(rng), 0, at(rng));
    if (round % 7 == 0) n->set_visible(!n->is_visible());
    index.unlock();
  }
  stop = true;
  for (auto& r : readers) r.join();
  // Moving and hiding nodes must neither drop one from the index nor file one twice.
  EXPECT_EQ(index.get_object_count(), 2000u);
}

}  // namespace
