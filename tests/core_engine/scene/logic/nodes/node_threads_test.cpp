/*
 * Drives scene nodes from several threads at once and checks what must hold afterwards: ids unique
 * among live nodes, an intact child list, one mutex per node. The threads do the work and the main
 * thread joins them before it looks at the results. Locking is a switch shared by the whole
 * process, so a test that needs it sets it for a scope, and the last test relies on finding it
 * off.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core_engine/scene/logic/nodes/node.h"

namespace {

using Scene::Node;

// Scene locking is process-wide: each test that turns it on turns it off.
struct SceneLocking {
  SceneLocking() { Node::set_scene_locking(true); }
  ~SceneLocking() { Node::set_scene_locking(false); }
};

TEST(NodeThreads, LiveNodesNeverShareAnId) {
  constexpr int kThreads = 8, kNodes = 10000, kHeld = 4;
  std::mutex live_mutex;
  // Holds the ids of nodes alive right now. An id is erased before its node is destroyed, so a
  // number handed out again after a death is no duplicate.
  std::set<uint32_t> live;
  std::atomic<int> duplicates{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<std::unique_ptr<Node>> held;
      for (int i = 0; i < kNodes; ++i) {
        auto n = std::make_unique<Node>();
        {
          std::lock_guard<std::mutex> hold(live_mutex);
          if (!live.insert(n->get_id()).second) ++duplicates;
        }
        held.push_back(std::move(n));
        // With four nodes held by each of eight threads, up to 32 ids are alive together.
        if (held.size() == kHeld) {
          for (auto& h : held) {
            std::lock_guard<std::mutex> hold(live_mutex);
            live.erase(h->get_id());
          }
          held.clear();
        }
      }
      for (auto& h : held) {
        std::lock_guard<std::mutex> hold(live_mutex);
        live.erase(h->get_id());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(duplicates.load(), 0);
}

TEST(NodeThreads, ChildrenOfOneParentComeAndGoOnFourThreads) {
  SceneLocking on;
  Node parent;
  parent.set_name("shared parent");
  auto* kept = new Node;
  parent.add_child(kept, true);
  constexpr int kThreads = 4, kRounds = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&parent] {
      for (int i = 0; i < kRounds; ++i) {
        auto* child = new Node;
        parent.add_child(child, true);
        // Odd rounds also move the child while it is attached, so transform changes run against
        // the other threads' list changes.
        if (i % 2) child->set_position(1, 2, 3);
        // The child is still attached here: its destructor has to take it out of the parent's
        // list, or the final count would not be 1.
        delete child;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(parent.get_child_count(), 1u);
  EXPECT_EQ(parent.get_children().front(), kept);
  ASSERT_NE(parent.get_mutex(), nullptr);
}

TEST(NodeThreads, AFreshNodeLockedAtOnceGetsOneMutex) {
  for (int round = 0; round < 50; ++round) {
    Node fresh;
    // The node is made and named before locking goes on, so it has no mutex yet and the first
    // lock() calls compete to create it.
    fresh.set_name("fresh");
    ASSERT_EQ(fresh.get_mutex(), nullptr);
    SceneLocking on;
    constexpr int kThreads = 6;
    std::atomic<int> ready{0};
    std::vector<Mutex*> seen(kThreads, nullptr);
    int guarded = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        // Spins until all six threads have arrived, so that their lock() calls overlap.
        while (ready.load() < kThreads) {
        }
        fresh.lock();
        seen[t] = fresh.get_mutex();
        ++guarded;  // only safe when every thread locked the same mutex
        fresh.unlock();
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(guarded, kThreads);
    for (Mutex* m : seen) EXPECT_EQ(m, fresh.get_mutex());
    EXPECT_STREQ(fresh.get_mutex()->get_name(), "fresh");
  }
}

TEST(NodeThreads, WithoutSceneLockingNoNodeMakesAMutex) {
  ASSERT_FALSE(Node::get_scene_locking());
  Node parent;
  auto* child = new Node;
  parent.lock();
  parent.add_child(child, true);
  parent.add_children({new Node}, true);
  parent.set_name("named");
  child->set_position(1, 1, 1);
  Node other;
  // Both children go over to the other node, hence the count of 2 below.
  parent.replace_with(&other);
  parent.unlock();
  EXPECT_EQ(other.get_child_count(), 2u);
  EXPECT_EQ(parent.get_mutex(), nullptr);
  EXPECT_EQ(child->get_mutex(), nullptr);
  Node::set_scene_locking(true);
  Node made_while_on;
  Node::set_scene_locking(false);
  ASSERT_NE(made_while_on.get_mutex(), nullptr);
  // This mutex was made along with the node, before any name was set, so it has none; the late
  // mutex in the test above carries "fresh".
  EXPECT_EQ(made_while_on.get_mutex()->get_name(), nullptr);
}

}  // namespace
