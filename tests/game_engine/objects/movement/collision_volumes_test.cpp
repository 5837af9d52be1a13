// Collision volumes handed to a movement become collision nodes under its
// node in a real Bullet world: they block, slide, hide and filter by
// collision group; and the list rules of ownership hold under ASan.
#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "game_engine/objects/movement/object_movement.h"
#include "tests/game_engine/objects/movement/movement_world.h"

namespace {

using movement_test::expect_near;
using Scene::CollisionVolumeNode;

// A box volume of the given size, its base centred on the node.
Volume* box(float width, float height, float depth) {
  // The caller owns the raw pointer until a movement accepts the list it is in. As an example,
  // box(1, 2, 6) spans x from -0.5 to 0.5, y from 0 to 2 and z from -3 to 3.
  auto* volume = new BoxVolume;
  volume->set(Vector3D(-width * 0.5f, 0.0f, -depth * 0.5f), width, height, depth);
  return volume;
}

// Has public members because the lambdas in ListEdgeCases call give() through a CollisionVolumes
// reference, which protected access would refuse.
struct CollisionVolumes : ::testing::Test {
  // A placed movement; a static one stands for what bodies run into (the
  // physics lets moving bodies pass each other).
  std::unique_ptr<ObjectMovement> place(const Vector3D& at, bool static_kind = false) {
    // initialize() comes first, since the node configured below is fetched from the movement after
    // it.
    auto movement = std::make_unique<ObjectMovement>();
    movement->initialize(&world.graph, nullptr);
    Scene::DynamicObjectNode* node = movement->get_dynamic_object_node();
    node->set_object_id(static_kind ? 2 : 1);
    if (static_kind) node->set_kind(2);
    movement->set_node_physics_active(true);
    movement->set_position(at, false);
    return movement;
  }
  // Takes the list by value so that tests can pass a braced list. An emptied list is the sign that
  // the movement now owns the volumes; pointers left behind would have two apparent owners.
  void give(ObjectMovement& movement, std::list<Volume*> volumes, bool boxes = true) {
    movement.add_collision_volumes(volumes, boxes);
    EXPECT_TRUE(volumes.empty());
  }
  // Hands the displacement to the node and lets the processor move it.
  Vector3D push(ObjectMovement& movement, const Vector3D& displacement) {
    // The argument is relative to the current position, not a target, so consecutive pushes add
    // up. The move takes effect in process(), and the returned position is the one after
    // collisions.
    movement.set_tentative_position(displacement);
    world.clock.advance_milliseconds(16);
    world.physics->process(1);
    return movement.get_dynamic_object_node()->get_world_position();
  }

  // As a fixture member the world outlives the movements, which are locals of the test bodies.
  movement_test::World world;
};

// The steps build on each other: each push starts where the previous one ended, so they cannot be
// reordered.
TEST_F(CollisionVolumes, BoxesBlockSlideHideAndFilter) {
  auto mover = place(Vector3D(0, 0, 0));
  auto wall = place(Vector3D(3, 0, 0), true);
  give(*mover, {box(1, 1, 1)});
  // Placed at x = 3, the wall covers x from 2.5 to 3.5 and z from -3 to 3, deep enough that the
  // diagonal pushes below stay in front of it.
  give(*wall, {box(1, 2, 6)});
  ASSERT_EQ(mover->get_collision_nodes().size(), 1u);
  EXPECT_EQ(mover->get_collision_nodes()[0]->get_parent(), mover->get_dynamic_object_node());

  // Along x it stops short of the wall (face at x = 2.5, half width 0.5),
  // by the sweep margins.
  const Vector3D stopped = push(*mover, Vector3D(4, 0, 0));
  EXPECT_LT(stopped.x, 2.0f + 1e-3f);
  // The lower bound shows that the body travelled towards the wall and was not simply refused;
  // unblocked it would have reached 4.
  EXPECT_GT(stopped.x, 1.0f);
  EXPECT_NEAR(stopped.z, 0.0f, 1e-4f);

  // Pushed diagonally into it, it slides along the face.
  const Vector3D slid = push(*mover, Vector3D(1, 0, 1));
  EXPECT_LT(slid.x, 2.0f + 1e-3f);
  // The x part of the push is blocked while nearly the whole z part of 1 survives.
  EXPECT_GT(slid.z, 0.9f);

  // Without sliding the same push stays where it hit.
  mover->set_collision_volumes_can_slide(false);
  EXPECT_FALSE(mover->get_collision_nodes()[0]->can_slide());
  const Vector3D held = push(*mover, Vector3D(1, 0, 1));
  // The same push that gained more than 0.9 in z while sliding may now gain less than 0.05.
  EXPECT_LT(held.z - slid.z, 0.05f);
  mover->set_collision_volumes_can_slide(true);

  // A wall that cannot be collided is hidden, and passed.
  wall->set_can_be_collided(false);
  EXPECT_FALSE(wall->get_collision_nodes()[0]->is_visible());
  EXPECT_FALSE(wall->get_collision_nodes()[0]->can_be_collided());
  const Vector3D through = push(*mover, Vector3D(3, 0, 0));
  // From about x = 2 a free push of 3 ends near 5, beyond the wall's far face at 3.5.
  EXPECT_GT(through.x, held.x + 2.9f);
  // Restored because the overlap tests below need the wall to count again.
  wall->set_can_be_collided(true);
  EXPECT_TRUE(wall->get_collision_nodes()[0]->is_visible());

  // Overlapping the wall: a typed volume counts only the types of its
  // groups; an untyped one counts everything.
  mover->set_position(Vector3D(3, 0, 0), false);
  // No process() step runs between the move above and the overlap tests, so the pending boxes are
  // refreshed by hand.
  world.physics->request_full_update();
  world.physics->refresh_pending_boxes();
  Scene::DynamicObjectNode* node = mover->get_dynamic_object_node();
  EXPECT_TRUE(world.physics->overlap_test(node));
  // The wall becomes type 4. The mover, typed 3 and given group 5, does not count it until group 4
  // is added; the reset makes the mover untyped, so it counts the wall again.
  wall->set_collision_group_id(4);
  mover->set_collision_group_id(3);
  mover->add_collision_group_id(5);
  EXPECT_FALSE(world.physics->overlap_test(node));
  mover->add_collision_group_id(4);
  EXPECT_TRUE(world.physics->overlap_test(node));
  mover->reset_collision_group_ids();
  EXPECT_TRUE(world.physics->overlap_test(node));
}

TEST_F(CollisionVolumes, ListEdgeCases) {
  // The behaviour bits that new collision nodes carry besides DEFAULT_FLAGS; the last case
  // captures this value.
  const uint32_t behaviour = CollisionVolumeNode::CAN_BE_COLLIDED | CollisionVolumeNode::CAN_SLIDE |
                             CollisionVolumeNode::CAN_SLIDE_DOWN;
  // act runs on a fresh movement, and the remaining fields are what the movement must hold
  // afterwards.
  struct Case {
    const char* name;
    std::function<void(CollisionVolumes&, ObjectMovement&)> act;
    size_t volumes, nodes;
    float height;
  };
  const Case cases[] = {
      {"empty list: height 0, no node, position applied again",
       [](CollisionVolumes&, ObjectMovement& m) {
         // Cleared first, so that a true flag afterwards can only come from the add.
         m.set_position_changed(false);
         std::list<Volume*> none;
         m.add_collision_volumes(none);
         EXPECT_TRUE(m.control_flags.position_changed);
       },
       0, 0, 0.0f},
      {"two adds keep both sets, height of the second",
       [](CollisionVolumes& t, ObjectMovement& m) {
         // Height follows the latest list alone: 3 after the first add, then 2 after the second,
         // although the box of height 3 is still held.
         t.give(m, {box(1, 3, 1), box(1, 1, 1)});
         t.give(m, {box(1, 2, 1)});
       },
       3, 3, 2.0f},
      {"joint box of one list",
       [](CollisionVolumes& t, ObjectMovement& m) {
         Volume* high = box(1, 1, 1);
         // Lifts the second box to y from 2 to 3.5. Together with the one from 0 to 1 the joint
         // box is 3.5 high, gap included, not the sum 1 + 1.5.
         static_cast<BoxVolume*>(high)->set(Vector3D(0, 2, 0), 1, 1.5f, 1);
         t.give(m, {box(1, 1, 1), high});
       },
       2, 2, 3.5f},
      {"set replaces",
       [](CollisionVolumes& t, ObjectMovement& m) {
         t.give(m, {box(1, 3, 1), box(1, 1, 1)});
         std::list<Volume*> next{box(2, 2, 2)};
         m.set_collision_volumes(next);
         EXPECT_TRUE(next.empty());
       },
       1, 1, 2.0f},
      {"set with the held list rebuilds the nodes only",
       [](CollisionVolumes& t, ObjectMovement& m) {
         t.give(m, {box(1, 3, 1), box(1, 1, 1)});
         const Volume* first = m.get_collision_volumes().front();
         // Hands the movement its own list. The call must notice this, because clearing the old
         // volumes first would delete the very ones being set.
         auto& own = const_cast<std::list<Volume*>&>(m.get_collision_volumes());
         // With false the nodes refer to the held volumes themselves, which makes the pointer
         // comparison below possible.
         m.set_collision_volumes(own, false);
         EXPECT_EQ(m.get_collision_volumes().front(), first);
         EXPECT_EQ(m.get_collision_nodes()[0]->get_original_volume(), first);
         m.set_collision_volumes(own, true);
       },
       2, 2, 3.0f},
      {"nulls and a volume given twice are held once",
       [](CollisionVolumes& t, ObjectMovement& m) {
         // A volume held twice would also be deleted twice, so the list of three must shrink to
         // one volume and one node.
         Volume* twice = box(1, 1, 1);
         t.give(m, {twice, nullptr, twice});
       },
       1, 1, 1.0f},
      {"remove empties both lists",
       [](CollisionVolumes& t, ObjectMovement& m) {
         t.give(m, {box(1, 3, 1), box(1, 1, 1)});
         // Removal leaves the height alone: it stays 3, whereas adding an empty list sets it to 0.
         m.remove_collision_volumes();
         EXPECT_EQ(m.get_dynamic_object_node()->get_collision_volumes().size(), 0u);
       },
       0, 0, 3.0f},
      {"group 3 added then removed leaves the others as they were",
       [](CollisionVolumes& t, ObjectMovement& m) {
         t.give(m, {box(1, 1, 1)});
         CollisionVolumeNode* n = m.get_collision_nodes()[0];
         // Group 6 is set on the node directly, before the snapshot, so the comparison proves that
         // removing group 3 clears nothing else.
         n->add_collision_group(6);
         const uint32_t before = n->get_collision_flags();
         m.add_collision_group_id(3);
         EXPECT_TRUE(n->has_collision_group(3));
         m.remove_collision_group_id(3);
         EXPECT_EQ(n->get_collision_flags(), before);
         // Out of range: nothing.
         m.add_collision_group_id(18);
         m.add_collision_group_id(-1);
         m.remove_collision_group_id(40);
         EXPECT_EQ(n->get_collision_flags(), before);
       },
       1, 1, 1.0f},
      {"reset after group id 7: id 0, group 0 only, behaviour kept",
       [=](CollisionVolumes& t, ObjectMovement& m) {
         t.give(m, {box(1, 1, 1)});
         CollisionVolumeNode* n = m.get_collision_nodes()[0];
         EXPECT_EQ(n->get_collision_flags(), CollisionVolumeNode::DEFAULT_FLAGS | behaviour);
         m.set_collision_volumes_can_slide_down(false);
         // 0x107 is 256 + 7; the 256 is dropped and the type reads 7.
         m.set_collision_group_id(0x107);
         EXPECT_EQ(n->get_collision_type(), 7);
         m.add_collision_group_id(9);
         m.reset_collision_group_ids();
         // Groups 7 and 9 are gone and the defaults are back, but CAN_SLIDE_DOWN, switched off
         // before the reset, stays off. That is why the expected flags are spelled out instead of
         // using behaviour.
         EXPECT_EQ(n->get_collision_flags(), CollisionVolumeNode::DEFAULT_FLAGS |
                                                 CollisionVolumeNode::CAN_BE_COLLIDED |
                                                 CollisionVolumeNode::CAN_SLIDE);
       },
       1, 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new movement per case keeps heights, groups and nodes from leaking into the next one.
    auto movement = place(Vector3D(1, 0, 1));
    c.act(*this, *movement);
    EXPECT_EQ(movement->get_collision_volumes().size(), c.volumes);
    EXPECT_EQ(movement->get_collision_nodes().size(), c.nodes);
    // The movement and its scene node each list the collision nodes, and the two must agree after
    // any of the cases.
    EXPECT_EQ(movement->get_dynamic_object_node()->get_collision_volumes().size(), c.nodes);
    EXPECT_NEAR(movement->get_object_height(), c.height, 1e-5f);
    for (CollisionVolumeNode* n : movement->get_collision_nodes()) {
      EXPECT_EQ(n->get_kind(), movement->get_dynamic_object_node()->get_kind());
      EXPECT_NE(n->get_spatial_object(), nullptr);
    }
  }
}

TEST_F(CollisionVolumes, RefusedListsStayTheCallers) {
  // Without a node, and with a node outside any scene graph's tree.
  ObjectMovement loose;
  auto detached = place(Vector3D(0, 0, 0));
  give(*detached, {box(1, 1, 1)});
  // Detached only after it has accepted a box, so the test can show that a refused set does not
  // throw away what is already held.
  detached->get_dynamic_object_node()->detach_from_parent();
  for (ObjectMovement* m : {&loose, detached.get()}) {
    // The unique_ptr stays the owner and the list merely borrows the pointer. A movement that took
    // the volume would cause a second delete.
    auto kept = std::make_unique<BoxVolume>();
    std::list<Volume*> volumes{kept.get()};
    m->set_collision_volumes(volumes);
    m->add_collision_volumes(volumes);
    EXPECT_EQ(volumes.size(), 1u);
  }
  EXPECT_EQ(loose.get_collision_volumes().size(), 0u);
  // The detached one keeps what it had.
  EXPECT_EQ(detached->get_collision_volumes().size(), 1u);
  EXPECT_EQ(detached->get_collision_nodes().size(), 1u);
  // The node still exists but no longer belongs to a tree, so no scene graph is reported.
  EXPECT_EQ(detached->get_scene_graph(), nullptr);
  // Without a node these calls have nothing to act on and must simply return.
  loose.set_can_be_collided(false);
  loose.reset_collision_group_ids();
  loose.remove_collision_volumes();
}

TEST_F(CollisionVolumes, BoxesTurnWithTheNodeOnlyWhenAllowed) {
  for (bool can_rotate : {false, true}) {
    SCOPED_TRACE(can_rotate);
    auto movement = place(Vector3D(0, 0, 0));
    movement->set_collision_volumes_can_rotate(can_rotate);
    give(*movement, {box(4, 1, 1)});
    // Added with false, so the sphere's node works on the held volume itself, while the box before
    // it went in with the default true.
    give(*movement, {new SphereVolume}, false);
    CollisionVolumeNode* boxed = movement->get_collision_nodes()[0];
    CollisionVolumeNode* itself = movement->get_collision_nodes()[1];
    EXPECT_EQ(boxed->get_can_rotate(), can_rotate);
    // A node made with boxes on owns a box of its own, apart from the volume the movement holds.
    // With boxes off it borrows the movement's volume and must not delete it.
    EXPECT_TRUE(boxed->owns_original_volume());
    EXPECT_EQ(boxed->get_original_volume()->get_type(), Volume::BOX);
    EXPECT_FALSE(itself->owns_original_volume());
    EXPECT_EQ(itself->get_original_volume(), movement->get_collision_volumes().back());
    movement->set_rotation(Vector3D(0, 1.5707963f, 0), false);
    // A quarter turn swaps the box's extents only when it turns along.
    const AABB bounds = boxed->get_aabb();
    // A quarter turn about y lays the side of 4 along z, leaving a width of 1; a box that does not
    // turn keeps 4.
    EXPECT_NEAR(bounds.get_width(), can_rotate ? 1.0f : 4.0f, 1e-3f);
  }
}

// Covers the reverse order of destruction, where the scene graph goes before the movement that
// placed nodes in it.
TEST_F(CollisionVolumes, SceneGraphDeletedFirst) {
  auto movement = std::make_unique<ObjectMovement>();
  {
    // Lives only in this scope, so leaving it destroys the graph while the movement still holds
    // its two volumes.
    Scene::SceneGraph graph(true, 32.0f, -64, -64, 128, 128, 4);
    new Scene::PhysicsProcessorBullet(&graph);
    movement->initialize(&graph, nullptr);
    EXPECT_EQ(movement->get_scene_graph(), &graph);
    EXPECT_EQ(movement->get_node(), movement->get_dynamic_object_node());
    std::list<Volume*> volumes{box(1, 1, 1), new SphereVolume};
    movement->add_collision_volumes(volumes, false);
    EXPECT_EQ(movement->get_collision_nodes().size(), 2u);
  }
  // The movement must have dropped its pointers when the graph went; a stale one would lead to
  // freed memory in the calls below.
  EXPECT_EQ(movement->get_dynamic_object_node(), nullptr);
  EXPECT_EQ(movement->get_scene_graph(), nullptr);
  EXPECT_EQ(movement->get_node(), nullptr);
  // The volumes are still held and go with the movement.
  EXPECT_EQ(movement->get_collision_volumes().size(), 2u);
  movement->set_can_be_collided(false);
  movement->add_collision_group_id(2);
  // Destroyed explicitly, so the held volumes are released here, with the collision nodes that
  // used them long gone.
  movement.reset();
}

}  // namespace
