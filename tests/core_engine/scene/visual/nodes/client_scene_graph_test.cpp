/*
 * Exercises a client scene graph: what it builds at construction, and how it deletes whole
 * subtrees over several frames. The clock is moved by hand and every SlowNode moves it again from
 * its destructor, so time spent on deletion is simulated and the counts per frame are exact. A
 * subtree is queued with delete_node_deferred, then run_frames steps the clock and the timer until
 * the queue is empty. Further tests end the graph early, delete a queued node directly and take
 * down very deep chains.
 */
#include "core_engine/scene/visual/nodes/client_scene_graph.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/light_manager.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"

using namespace Scene;

namespace {

// A node whose destruction takes `ms` of the manual clock.
class SlowNode : public Node {
 public:
  SlowNode(ManualClock& clock, int64_t ms, int& deleted)
      : clock_(clock), ms_(ms), deleted_(deleted) {}
  ~SlowNode() override {
    // The cost reaches the clock while deletions are still going on, so a budget measured on that
    // clock can run out in the middle of a frame.
    clock_.advance_milliseconds(ms_);
    ++deleted_;
  }

 private:
  ManualClock& clock_;
  int64_t ms_;
  int& deleted_;
};

class ClientSceneGraphTest : public ::testing::Test {
 protected:
  // A root with `count - 1` children.
  Node* make_subtree(int count, int64_t ms) {
    auto* root = new SlowNode(clock, ms, deleted);
    for (int k = 1; k < count; ++k) root->add_child(new SlowNode(clock, ms, deleted), true);
    return root;
  }

  // Runs frames until the queue is empty; the deletions of each frame.
  std::vector<int> run_frames(ClientSceneGraph& graph) {
    std::vector<int> per_frame;
    // The cap of 10000 frames turns a queue that never drains into a failed count instead of a
    // hang.
    for (int frame = 0; frame < 10000 && graph.get_deferred_count() > 0; ++frame) {
      const int before = deleted;
      clock.advance_milliseconds(16);
      timer.update();
      // Frames that delete nothing are left out, so the result does not depend on idle frames
      // between the timer's firings.
      if (deleted != before) per_frame.push_back(deleted - before);
    }
    return per_frame;
  }

  // SlowNodes keep references to clock and deleted, so both live in the fixture and outlast the
  // graphs, which are local to the test bodies.
  ManualClock clock;
  CentralTimer timer{""};
  int deleted = 0;
};

}  // namespace

TEST_F(ClientSceneGraphTest, BuildsTheClientIndexAndLightManager) {
  ClientSceneGraph graph;
  GridSpatialIndex* index = graph.get_spatial_index();
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->get_layer_count(), 1u);
  EXPECT_EQ(index->get_layer(0).types, ClientSceneGraph::INDEX_TYPES);
  EXPECT_FALSE(index->get_locking());
  EXPECT_NE(graph.get_light_manager(), nullptr);
  EXPECT_EQ(graph.world_offset, (std::array<float, 3>{}));

  ClientSceneGraph bare(false, -2048, -2048, 8192, 8192, 32.0f, 64);
  EXPECT_EQ(bare.get_spatial_index(), nullptr);
  EXPECT_NE(bare.get_light_manager(), nullptr);
  // The node has no index and no parent to belong to, so the test owns it.
  std::unique_ptr<VisibilityVolumeNode> unfiled(bare.create_visibility_volume_node(true));
  EXPECT_NE(unfiled, nullptr);
}

TEST_F(ClientSceneGraphTest, DeletionsKeepToTheirBudget) {
  ClientSceneGraph graph;
  Node* subtree = make_subtree(1000, 1);
  graph.get_root_node()->add_child(subtree, true);
  graph.delete_node_deferred(subtree);
  EXPECT_EQ(subtree->get_parent(), nullptr);
  EXPECT_EQ(graph.get_root_node()->get_child_count(), 0u);
  EXPECT_TRUE(graph.get_delete_timer().is_started());
  EXPECT_EQ(deleted, 0);

  const std::vector<int> per_frame = run_frames(graph);
  // At 1 ms a node, a frame stops after 25 deletions, and 1000 / 25 gives 40 equal frames.
  EXPECT_EQ(per_frame, std::vector<int>(40, 25));
  EXPECT_EQ(deleted, 1000);
  EXPECT_FALSE(graph.get_delete_timer().is_started());

  // One slow node still goes every frame.
  graph.delete_node_deferred(make_subtree(3, 100));
  // One node costs 100 ms, four times what a frame spent above, so each frame stops after a single
  // deletion. This subtree never had a parent, and the queue takes it all the same.
  EXPECT_EQ(run_frames(graph), std::vector<int>(3, 1));
  EXPECT_FALSE(graph.get_delete_timer().is_started());
}

TEST_F(ClientSceneGraphTest, DestructionEmptiesTheQueue) {
  {
    ClientSceneGraph graph;
    Node* subtree = make_subtree(200, 1);
    graph.get_root_node()->add_child(subtree, true);
    graph.delete_node_deferred(subtree);
    clock.advance_milliseconds(16);
    timer.update();
    EXPECT_LT(deleted, 200);
  }
  // The nodes left over after one frame have no parent any more, so the graph's destructor is the
  // last chance to free them.
  EXPECT_EQ(deleted, 200);
}

TEST_F(ClientSceneGraphTest, NothingIsDeletedTwice) {
  ClientSceneGraph graph;
  // A queued node deleted by its owner leaves the queue.
  Node* root = make_subtree(4, 0);
  Node* child = root->get_children().front();
  graph.get_root_node()->add_child(root, true);
  graph.delete_node_deferred(root);
  EXPECT_EQ(graph.get_deferred_count(), 4u);
  delete child;
  EXPECT_EQ(graph.get_deferred_count(), 3u);

  // A subtree queued after its root was.
  Node* other = make_subtree(3, 0);
  Node* grandchild = new SlowNode(clock, 0, deleted);
  Node* middle = other->get_children().front();
  middle->add_child(grandchild, true);
  graph.delete_node_deferred(other);
  graph.delete_node_deferred(middle);
  // The second tree has four nodes, itself, two children and the grandchild, so 3 + 4 = 7; queuing
  // middle again adds nothing.
  EXPECT_EQ(graph.get_deferred_count(), 7u);

  run_frames(graph);
  // One direct deletion plus the seven queued nodes.
  EXPECT_EQ(deleted, 8);
  EXPECT_EQ(graph.get_deferred_count(), 0u);
}

// At this depth, a destructor or walk that used a stack frame per level could overflow the stack.
TEST_F(ClientSceneGraphTest, DeepChainsGoWithoutRecursion) {
  constexpr int kDepth = 100000;
  struct Case {
    const char* name;
    bool deferred;
  };
  for (const Case& c : {Case{"deferred", true}, Case{"at once", false}}) {
    SCOPED_TRACE(c.name);
    deleted = 0;
    ClientSceneGraph graph;
    Node* top = new SlowNode(clock, 0, deleted);
    graph.get_root_node()->add_child(top, true);
    Node* bottom = top;
    for (int k = 1; k < kDepth; ++k) {
      Node* next = new SlowNode(clock, 0, deleted);
      bottom->add_child(next, true);
      bottom = next;
    }
    // The walks up and down the chain: a move of the top reaches the bottom.
    top->set_position(1, 2, 3);
    EXPECT_EQ(bottom->get_world_position().x, 1.0f);
    std::vector<Node*> subtree;
    top->collect_subtree(subtree);
    ASSERT_EQ(subtree.size(), static_cast<size_t>(kDepth));
    // Children come before their parents, so deleting in this order meets only nodes whose
    // children are already gone.
    EXPECT_EQ(subtree.front(), bottom);
    EXPECT_EQ(subtree.back(), top);
    if (c.deferred) {
      graph.delete_node_deferred(top);
      EXPECT_EQ(top->get_tree(), nullptr);
      // Detaching the top has to clear the tree pointer all the way down the chain.
      EXPECT_EQ(bottom->get_tree(), nullptr);
      run_frames(graph);
    } else {
      delete top;
    }
    EXPECT_EQ(deleted, kDepth);
    EXPECT_EQ(graph.get_root_node()->get_child_count(), 0u);
  }
}
