/*
 * Exercises SceneGraph as a whole: its rooms, its compact list of physics nodes, influencers
 * shared between rooms, the static registry of graphs, and the creation of nodes filed in a
 * spatial index. Much of it concerns lifetime, with influencers, graphs and rooms destroyed in
 * differing orders and the survivors checked for leftovers. A RecordingLogger is set up before the
 * graph in tests that expect an exact number of log lines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/scenegraph/scene_influencer.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "tests/support/recording_logger.h"

namespace {

using namespace Scene;

TEST(SceneGraphRooms, RoomZeroAndTheMap) {
  RecordingLogger logger;
  SceneGraph sg(false, 0, 0, 0, 0, 0, 0);
  auto* zero = new RoomNode;
  sg.set_room_zero(zero);
  EXPECT_EQ(sg.get_room(0), zero);
  EXPECT_EQ(zero->get_parent(), sg.get_root_node());
  EXPECT_EQ(sg.get_room(7), nullptr);
  RoomNode* seven = sg.create_room(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->get_room_id(), 7);
  EXPECT_EQ(sg.get_room(7), seven);
  // An id already in use gives null and leaves the existing room in place, without a log line.
  EXPECT_EQ(sg.create_room(7), nullptr);
  EXPECT_TRUE(logger.take().empty());
  // Room 0 from the map replaces the one set apart, with one line.
  sg.create_room(0);
  sg.set_room_zero(new RoomNode);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Trying to set room zero again!!\n");
  EXPECT_EQ(calls[0].module, "Scene Graph");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
  // The count matches the four rooms made above. Neither replacing room zero nor setting it again
  // takes a room off the root.
  EXPECT_EQ(sg.get_root_node()->get_child_count(), 4u);
}

TEST(SceneGraphPhysics, RemovalMovesTheLastNodeIntoTheHole) {
  SceneGraph sg(false, 0, 0, 0, 0, 0, 0);
  RoomNode* room = sg.create_room(0);
  std::vector<DynamicObjectNode*> n;
  for (int i = 0; i < 3; ++i) {
    n.push_back(sg.create_dynamic_object_node());
    room->add_object(n.back());
    n.back()->set_node_physics_active(true);
  }
  // The list stays free of gaps by moving the last entry into the freed place: n0, n1, n2 becomes
  // n2, n1. Removal therefore takes no search or shifting, but the order of the list can't be
  // relied on.
  sg.remove_physics_node(n[0]);
  EXPECT_EQ(sg.get_physics_nodes(), (std::vector<DynamicObjectNode*>{n[2], n[1]}));
  // The moved node's stored index has to follow it from 2 to 0, or its own later removal would hit
  // the wrong place. An index of -1 marks a node that is not listed.
  EXPECT_EQ(n[2]->get_physics_index(), 0);
  EXPECT_EQ(n[0]->get_physics_index(), -1);
  // A second removal changes nothing.
  sg.remove_physics_node(n[0]);
  EXPECT_EQ(sg.get_physics_nodes().size(), 2u);

  // Off and on twice: listed once, and processed again.
  for (int i = 0; i < 2; ++i) {
    n[1]->set_node_physics_active(false);
    n[1]->set_node_physics_active(true);
  }
  EXPECT_EQ(std::count(sg.get_physics_nodes().begin(), sg.get_physics_nodes().end(), n[1]), 1);
  EXPECT_EQ(sg.get_physics_nodes().size(), 2u);
  for (size_t i = 0; i < sg.get_physics_nodes().size(); ++i) {
    // The rule behind removal: each node's stored index equals its position in the list.
    EXPECT_EQ(sg.get_physics_nodes()[i]->get_physics_index(), static_cast<int32_t>(i));
  }
}

TEST(SceneGraphInfluencers, ADestroyedInfluencerLeavesEveryRoom) {
  SceneGraph sg(false, 0, 0, 0, 0, 0, 0);
  RoomNode* zero = sg.create_room(0);
  RoomNode* one = sg.create_room(1);
  auto sun = std::make_unique<SceneInfluencer>();
  // Declared after the graph, so it is destroyed first, while room zero still lists it. The end of
  // the test thus takes the same path as the reset below.
  SceneInfluencer fog;
  zero->add_influencer(sun.get());
  zero->add_influencer(&fog);
  // A room accepts the same influencer twice and keeps both entries, giving sun, fog, sun.
  zero->add_influencer(sun.get());
  one->add_influencer(sun.get());
  // Three additions in two rooms still leave this at 1.
  EXPECT_EQ(sun->registered, 1);
  EXPECT_EQ(zero->get_influencer_count(), 3u);
  sun.reset();
  // Both entries for sun go, not just the first one found: 3 - 2 = 1.
  EXPECT_EQ(zero->get_influencer_count(), 1u);
  EXPECT_EQ(*zero->influencers_begin(), &fog);
  EXPECT_EQ(one->get_influencer_count(), 0u);
}

TEST(SceneGraphInfluencers, ARoomGoingFirstLeavesTheInfluencerAlone) {
  // Outlives the graph here, the reverse of the test above.
  SceneInfluencer sun;
  {
    SceneGraph sg(false, 0, 0, 0, 0, 0, 0);
    sg.create_room(0)->add_influencer(&sun);
  }
  // Nothing of the dead room may stay registered, or destroying the influencer later would reach
  // into freed memory.
  EXPECT_EQ(sun.destroyed.size(), 0u);
}

TEST(SceneGraphRegistry, DestroyingOneKeepsTheOthersInOrder) {
  // The registry is static and may already hold graphs, so positions are counted from its size at
  // this point.
  const size_t before = SceneGraph::get_scene_graphs().size();
  auto a = std::make_unique<SceneGraph>(false, 0, 0, 0, 0, 0, 0);
  auto b = std::make_unique<SceneGraph>(false, 0, 0, 0, 0, 0, 0);
  auto c = std::make_unique<SceneGraph>(false, 0, 0, 0, 0, 0, 0);
  b.reset();
  const auto& all = SceneGraph::get_scene_graphs();
  ASSERT_EQ(all.size(), before + 2);
  EXPECT_EQ(all[before], a.get());
  // c moves up from before + 2 into the place b gave up.
  EXPECT_EQ(all[before + 1], c.get());
}

TEST(SceneGraphFactories, PlainVolumeNodesAreFiledWhenAsked) {
  RecordingLogger logger;
  SceneGraph indexed(true, 32.0f, -3072, -3072, 12288, 12288, 32);
  ASSERT_NE(indexed.get_spatial_index(), nullptr);
  EXPECT_EQ(indexed.get_spatial_index()->get_layer_count(), 1u);
  std::unique_ptr<VolumeNode> filed(indexed.create_plain_volume_node(true));
  std::unique_ptr<VolumeNode> unfiled(indexed.create_plain_volume_node(false));
  // Filing needs no parent: the node is in the index although it has not been put into the tree.
  EXPECT_EQ(filed->get_spatial_index(), indexed.get_spatial_index());
  EXPECT_EQ(unfiled->get_spatial_object(), nullptr);
  EXPECT_EQ(filed->get_parent(), nullptr);

  SceneGraph plain(false, 0, 0, 0, 0, 0, 0);
  // Asking a graph without an index to file a node still yields a usable node, only unfiled and
  // with one log line.
  std::unique_ptr<VolumeNode> refused(plain.create_plain_volume_node(true));
  EXPECT_EQ(refused->get_spatial_object(), nullptr);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Scene graph without spatial index cannot file a node\n");
}

TEST(SceneGraphLifetime, APopulatedSceneGraphIsDestroyedClean) {
  auto sg = std::make_unique<SceneGraph>(true, 32.0f, -3072, -3072, 12288, 12288, 32);
  RoomNode* zero = sg->create_room(0);
  RoomNode* two = sg->create_room(2);
  SceneInfluencer sun;
  zero->add_influencer(&sun);
  for (int i = 0; i < 1000; ++i) {
    // Even i goes to room two and odd i to room zero. Physics is switched on for even i as well,
    // so the active nodes are all in room two.
    RoomNode* room = i % 2 ? zero : two;
    if (i % 3 == 0) {
      DynamicObjectNode* d = sg->create_dynamic_object_node();
      room->add_object(d);
      d->set_node_physics_active(i % 2 == 0);
      VolumeNode* v = sg->create_plain_volume_node(true);
      auto box = std::make_unique<BoxVolume>();
      box->set(Vector3D(0, 0, 0), Vector3D(1, 2, 1));
      // release() hands the box over to the node, so nothing here deletes it.
      v->set_original_own_volume(box.release());
      d->add_collision_volume(v);
      d->set_position(static_cast<float>(i), 0, static_cast<float>(-i));
    } else {
      auto* n = new Node;
      room->add_member_4(n);
    }
  }
  EXPECT_FALSE(sg->get_physics_nodes().empty());
  // Multiples of 3 from 0 to 999 number 999 / 3 + 1 = 334, each bringing one filed volume.
  EXPECT_EQ(sg->get_spatial_index()->get_object_count(), 334u);
  // The graph goes while its rooms, physics list and index are all filled and sun is still alive.
  // No assertion follows, since the test is that destruction completes without a crash.
  sg.reset();
}

}  // namespace
