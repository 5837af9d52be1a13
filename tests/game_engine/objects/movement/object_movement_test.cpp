// ObjectMovement over a real scene graph with its Bullet physics processor:
// construction, the position and rotation setters with their switches, the
// speed factors, the queries without a node, and the movement step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/math_functions.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/objects/movement/object_movement.h"
#include "tests/game_engine/objects/movement/movement_world.h"

namespace {

using movement_test::expect_near;
using movement_test::World;
using Scene::DynamicObjectNode;

// gtest builds a new fixture for each test, so no test sees nodes or clock time left by another. A
// movement declared in a test body is destroyed before the world, so the main scene graph outlives
// it.
struct Movement : ::testing::Test {
  World world;
};

TEST_F(Movement, ConstructionValues) {
  ObjectMovement movement;
  EXPECT_EQ(movement.get_movement_flags_int(), 0);
  EXPECT_EQ(movement.get_control_flags_int(), 0);
  EXPECT_FALSE(movement.movement_flags.hit_ground || movement.movement_flags.stable);
  EXPECT_FALSE(movement.control_flags.gravity_active ||
               movement.control_flags.stick_to_position_active);
  EXPECT_EQ(movement.get_speed_factor(), 1.0f);
  EXPECT_EQ(movement.get_physics_state().get_base_speed_factor(), 1.0f);
  EXPECT_EQ(movement.get_physics_state().get_speed_factor_count(), 0u);
  EXPECT_EQ(movement.get_max_move_distance(), 9000.0f);
  EXPECT_EQ(movement.get_physics_state().max_ground_slope, 360.0f);
  EXPECT_EQ(movement.get_physics_state().move_duration, 0.0f);
  EXPECT_EQ(movement.get_object_height(), 0.0f);
  EXPECT_EQ(movement.get_speed(), 0.0f);
  EXPECT_TRUE(movement.get_target_destination().is_zero());
  EXPECT_EQ(movement.get_dynamic_object_node(), nullptr);
  EXPECT_EQ(movement.get_height_map_volume(), nullptr);
  EXPECT_FALSE(movement.collision_uses_aabb());
  EXPECT_FALSE(movement.process());
  EXPECT_EQ(ObjectMovement::INTEPOLATION_BY_TIME, 0);
  EXPECT_NE(ObjectMovement::INTEPOLATION_BY_SPEED, ObjectMovement::INTEPOLATION_BY_TIME);
  int32_t zones[ObjectMovement::MAX_ZONES] = {};
  // Before initialize there is neither a node nor a height map, and the queries give neutral
  // answers: no zones, height 0, a normal pointing straight up and no water.
  EXPECT_EQ(movement.find_zones_at_position(zones), 0);
  EXPECT_EQ(movement.get_height_at_position(3, 4), 0.0f);
  expect_near(movement.get_slope_at_position(3, 4), Vector3D(0, 1, 0));
  EXPECT_FALSE(movement.is_partially_under_water(Vector3D()));
  EXPECT_FALSE(movement.is_fully_under_water(Vector3D(), 2.0f));
}

TEST_F(Movement, InitializeMakesTheNodeUnderTheRootOnce) {
  ObjectMovement movement;
  // Switched on while there is no node yet. The record keeps the switch and initialize acts on it,
  // which is why the node is expected on the physics list exactly once below.
  movement.set_node_physics_active(true);
  movement.initialize(&world.graph, &world.slope);
  DynamicObjectNode* node = movement.get_dynamic_object_node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->get_parent(), world.graph.get_root_node());
  EXPECT_EQ(movement.get_height_map_volume(), &world.slope);
  EXPECT_EQ(node->get_movement(), &movement.get_movement_object_physics());
  auto& listed = world.graph.get_physics_nodes();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), node), 1);
  expect_near(movement.get_position(), MovementConstants::START_POSITION);
  EXPECT_TRUE(movement.is_position_changed());

  // A second call keeps the first node and makes one logger call. The count of 1 also shows that
  // the first initialize logged nothing.
  movement.initialize(&world.graph, nullptr);
  EXPECT_EQ(movement.get_dynamic_object_node(), node);
  EXPECT_EQ(world.logger.calls.size(), 1u);

  ObjectMovement orphan;
  // Without a scene graph no node can be made, but the height map is still stored. It is held by
  // pointer, so the volume has to outlive its use.
  orphan.initialize(nullptr, &world.slope);
  EXPECT_EQ(orphan.get_dynamic_object_node(), nullptr);
  EXPECT_EQ(orphan.get_height_map_volume(), &world.slope);

  // Stick to position: the node is made but not placed.
  ObjectMovement pinned;
  // Must come before initialize, because it is the initial placement that would mark the position
  // as changed.
  pinned.set_stick_to_position_active(true);
  pinned.initialize(&world.graph, nullptr);
  ASSERT_NE(pinned.get_dynamic_object_node(), nullptr);
  EXPECT_FALSE(pinned.is_position_changed());
}

// The node goes away with its scene graph while the movement lives on, the reverse of the order in
// the other tests. The movement has to drop its pointer by itself.
TEST_F(Movement, NodeDeletedWithItsSceneGraphIsForgotten) {
  ObjectMovement movement;
  {
    Scene::SceneGraph other(false, 32.0f, 0, 0, 0, 0, 1);
    new Scene::PhysicsProcessorBullet(&other);
    movement.initialize(&other, nullptr);
    // Puts the node on the physics list as well, so that the graph is torn down with the node
    // still registered there.
    movement.set_node_physics_active(true);
    ASSERT_NE(movement.get_dynamic_object_node(), nullptr);
  }
  EXPECT_EQ(movement.get_dynamic_object_node(), nullptr);
  // From here the movement behaves like one that never had a node: the position is ignored and the
  // distance is 0. A pointer kept from before would make both calls touch freed memory.
  movement.set_position(Vector3D(1, 2, 3), false);
  EXPECT_EQ(movement.get_distance_to(Vector3D(5, 5, 5)), 0.0f);
}

// The position setters as the switches leave them.
TEST_F(Movement, PositionSettersFollowTheSwitches) {
  const Vector3D start = MovementConstants::START_POSITION;
  const Vector3D goal(4, 100, 2);
  // Each row gets its own movement, runs its setup, then makes one call to set_position or
  // set_position_forced with the same goal. The last four fields are what must hold afterwards.
  struct Case {
    const char* name;
    bool node;
    std::function<void(ObjectMovement&)> setup;
    bool forced;
    bool interpolate;
    Vector3D position;  // where it stands afterwards
    Vector3D target;    // the state's target position afterwards
    float speed;
    bool changed;
  };
  // At x = 4 the ground height is 0.5 * (4 + 16) = 10, so sticking to the ground replaces the
  // goal's y of 100 with 10.
  const Vector3D on_slope(4, World::slope_height(4), 2);
  // Speed starts at 3 and a plain placement sets it to 0. set_freeze_movement_active would also
  // zero it, so the row that forces a frozen object writes the record field directly; only then
  // can it show that forcing keeps the 3.
  const Case cases[] = {
      {"plain", true, nullptr, false, false, goal, goal, 0, true},
      {"frozen ignores set_position", true,
       [](ObjectMovement& m) { m.set_freeze_movement_active(true); }, false, false, start, start, 0,
       false},
      {"frozen yields to forced, speed kept", true,
       [](ObjectMovement& m) { m.control_flags.freeze_movement = true; }, true, false, goal, goal,
       3, true},
      {"interpolated sets only the target", true,
       [](ObjectMovement& m) { m.set_interpolated_movement_active(true); }, false, true, start,
       goal, 3, true},
      {"interpolated but placed at once", true,
       [](ObjectMovement& m) { m.set_interpolated_movement_active(true); }, false, false, goal,
       goal, 0, true},
      {"stick to ground on a slope", true,
       [](ObjectMovement& m) { m.set_stick_to_ground_active(true); }, false, false, on_slope,
       on_slope, 0, true},
      {"stick to ground, forced", true,
       [](ObjectMovement& m) { m.set_stick_to_ground_active(true); }, true, false, on_slope,
       on_slope, 0, true},
      {"stick to position ignores set_position", true,
       [](ObjectMovement& m) { m.set_stick_to_position_active(true); }, false, false, start, start,
       3, false},
      {"stick to position ignores forced", true,
       [](ObjectMovement& m) { m.set_stick_to_position_active(true); }, true, false, start, start,
       3, false},
      {"no node ignores set_position", false, nullptr, false, false, start, Vector3D(), 0, false},
      {"no node ignores forced", false, nullptr, true, false, start, Vector3D(), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectMovement movement;
    if (c.node) {
      movement.initialize(&world.graph, &world.slope);
      // Has to follow initialize and precede the setup: without a node, or once movement is
      // frozen, set_speed leaves the speed at 0.
      movement.set_speed(3.0f);
    }
    // The rows without a setup hold an empty std::function, which would throw if it were called.
    if (c.setup) c.setup(movement);
    // The setup's own placement (stick to ground) is not what is tested.
    movement.set_position_changed(false);
    if (c.node) movement.set_previous_position(movement.get_position());
    // Height and target are read after the setup, because the setup may already have placed the
    // object, as set_stick_to_ground_active does.
    const float y_before = movement.get_position().y;
    const Vector3D before_target = movement.get_physics_state().target_position;
    if (c.forced) {
      movement.set_position_forced(goal, c.interpolate, 120.0f);
    } else {
      movement.set_position(goal, c.interpolate, 120.0f);
    }
    Vector3D expected = c.position;
    // Cases that stay put keep the setup's height.
    if (expected.x == start.x && expected.z == start.z) expected.y = y_before;
    expect_near(movement.get_position(), expected);
    // A row whose target has start's x and z stands for a target left alone, so it is compared
    // with the value read before the call and not with start itself.
    expect_near(movement.get_physics_state().target_position,
                c.target.x == start.x && c.target.z == start.z ? before_target : c.target);
    EXPECT_EQ(movement.get_speed(), c.speed);
    EXPECT_EQ(movement.control_flags.position_changed, c.changed);
    if (DynamicObjectNode* node = movement.get_dynamic_object_node()) {
      // The root has not been moved in this test, so world position and offset from the root are
      // the same.
      expect_near(node->get_world_position(), expected);
    }
    if (c.changed) {
      EXPECT_EQ(movement.get_physics_state().move_duration, 120.0f);
      // An object placed at once has an elapsed_time of 500, already past the move_duration of
      // 120. The row that only sets a target starts at 0, with the whole move still ahead.
      EXPECT_EQ(movement.get_physics_state().elapsed_time,
                c.position.x == goal.x || c.position.x == on_slope.x ? 500.0f : 0.0f);
    }
  }
}

TEST_F(Movement, CurrentPositionIsTheOffsetFromTheTreeRoot) {
  ObjectMovement movement;
  movement.initialize(&world.graph, nullptr);
  // get_position answers relative to the root, not in world space. With the root at (10, 0, 10),
  // position (1, 2, 3) is world position (11, 2, 13).
  world.graph.get_root_node()->set_position(Vector3D(10, 0, 10));
  movement.set_position(Vector3D(1, 2, 3), false);
  expect_near(movement.get_position(), Vector3D(1, 2, 3));
  expect_near(movement.get_dynamic_object_node()->get_world_position(), Vector3D(11, 2, 13));
  // Taken out of the tree, the node has no root: the offset is zero.
  movement.get_dynamic_object_node()->detach_from_parent();
  movement.set_position(Vector3D(5, 5, 5), false);
  expect_near(movement.get_position(), Vector3D());
  // Once detached, the node is no longer deleted with the tree, so the test deletes it. The
  // movement hears of this too and forgets the node.
  delete movement.get_dynamic_object_node();
  EXPECT_EQ(movement.get_dynamic_object_node(), nullptr);
}

// There are two stages: the next rotation is stored, and the current one may or may not follow at
// once. The changed mark goes with the storing, so an interpolated set_rotation reports a change
// while the current rotation is still zero.
TEST_F(Movement, RotationForcedAgainstInterpolated) {
  const Vector3D r(0.1f, 1.2f, 0.0f);
  struct Case {
    const char* name;
    bool node;
    std::function<void(ObjectMovement&)> setup;
    bool forced;
    bool interpolate;
    bool turned;  // the current rotation became r
    bool stored;  // the next rotation became r
  };
  const Case cases[] = {
      {"plain", true, nullptr, false, true, true, true},
      {"interpolated keeps the rotation", true,
       [](ObjectMovement& m) { m.set_interpolated_movement_active(true); }, false, true, false,
       true},
      {"interpolated, interpolate false", true,
       [](ObjectMovement& m) { m.set_interpolated_movement_active(true); }, false, false, true,
       true},
      {"frozen rotation ignores set_rotation", true,
       [](ObjectMovement& m) { m.set_freeze_rotation_active(true); }, false, true, false, false},
      {"frozen rotation yields to forced", true,
       [](ObjectMovement& m) { m.set_freeze_rotation_active(true); }, true, true, true, true},
      {"stick to position ignores set_rotation", true,
       [](ObjectMovement& m) { m.set_stick_to_position_active(true); }, false, false, false, false},
      {"no node ignores set_rotation", false, nullptr, false, false, false, false},
      {"no node, forced stores the rotations", false, nullptr, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectMovement movement;
    if (c.node) movement.initialize(&world.graph, nullptr);
    if (c.setup) c.setup(movement);
    // Cleared after the setup, so that a mark found later comes from the setter under test.
    movement.set_rotation_changed(false);
    // Unlike set_position_forced, set_rotation_forced does its work without a node: both rotations
    // and the steering orientation take the new value, and only the turning of a node falls away.
    if (c.forced) {
      movement.set_rotation_forced(r, c.interpolate);
    } else {
      movement.set_rotation(r, c.interpolate);
    }
    expect_near(movement.get_rotation(), c.turned ? r : Vector3D());
    expect_near(movement.get_next_rotation(), c.stored ? r : Vector3D());
    EXPECT_EQ(movement.is_rotation_changed(), c.stored);
    // Steering and node follow the current rotation, not the next one. Both are compared with r.y,
    // which is 1.2, or with 0 where the turn was held back.
    EXPECT_NEAR(movement.get_steering_object_physics().get_orientation(), c.turned ? r.y : 0.0f,
                1e-6f);
    if (DynamicObjectNode* node = movement.get_dynamic_object_node()) {
      EXPECT_NEAR(node->get_heading(), c.turned ? r.y : 0.0f, 1e-5f);
    }
  }
}

TEST_F(Movement, WithoutANodeTheQueriesAnswerZero) {
  ObjectMovement movement;
  // Gives the object a heading of 1, so the zeros below are not just the result of zero input.
  // get_orientation_difference_to(2.0f) would otherwise be 1.
  movement.set_rotation_forced(Vector3D(0, 1, 0), false);
  movement.set_speed(4.0f);
  movement.set_previous_position(Vector3D(1, 1, 1));
  movement.set_tentative_position(Vector3D(1, 0, 0));
  movement.add_tentative_position(Vector3D(1, 0, 0));
  movement.clear_tentative_position();
  movement.set_node_physics_active(true);
  movement.process_movement(16.0);
  EXPECT_EQ(movement.get_speed(), 0.0f);
  // The switch is recorded although there is no node to put on the physics list; the speed set
  // above, by contrast, was not kept.
  EXPECT_TRUE(movement.is_node_physics_active());
  expect_near(movement.get_previous_position(), Vector3D());
  EXPECT_EQ(movement.get_distance_to(Vector3D(3, 4, 0)), 0.0f);
  EXPECT_EQ(movement.get_orientation_to(Vector3D(3, 4, 0)), 0.0f);
  EXPECT_EQ(movement.get_orientation_from(Vector3D(3, 4, 0)), 0.0f);
  EXPECT_EQ(movement.get_orientation_difference_to(2.0f), 0.0f);
  // Both angles are given here and lie 1 apart, yet the answer is still 0 without a node.
  EXPECT_EQ(movement.get_orientation_difference_from(2.0f, 1.0f), 0.0f);
  EXPECT_FALSE(movement.is_position_changed());
  // The mark belongs to the record, so it can be set and read without a node.
  movement.set_position_changed(true);
  EXPECT_TRUE(movement.is_position_changed());
}

TEST_F(Movement, DistanceAndOrientationQueries) {
  ObjectMovement movement;
  movement.initialize(&world.graph, nullptr);
  movement.set_position(Vector3D(1, 0, 1), false);
  // The offset is (3, 4, 0), which makes 5: height counts in the distance.
  EXPECT_NEAR(movement.get_distance_to(Vector3D(4, 4, 1)), 5.0f, 1e-5f);
  // The last point is straight above the object. It has no horizontal direction, so both
  // orientations are 0 and the half-turn rule for the other points cannot apply.
  const Vector3D points[] = {{5, 0, 1}, {1, 3, 6}, {-2, 0, -2}, {1, 0, -7}, {1, 9, 1}};
  for (const Vector3D& p : points) {
    const float to = movement.get_orientation_to(p);
    const float from = movement.get_orientation_from(p);
    if (p.x == 1 && p.z == 1) {
      EXPECT_EQ(to, 0.0f);
      EXPECT_EQ(from, 0.0f);
      continue;
    }
    // Compared through angle_difference because either angle may have wrapped; a plain subtraction
    // could be off by a full turn.
    EXPECT_NEAR(std::fabs(angle_difference(to, from)), static_cast<float>(HALF_TURN), 1e-5f);
  }
  // +x from the object is a quarter turn.
  EXPECT_NEAR(movement.get_orientation_to(Vector3D(5, 0, 1)), MovementConstants::QUARTER_TURN,
              1e-5f);
  movement.set_rotation(Vector3D(0, 0.5f, 0), false);
  // The heading is 0.5. The difference ignores whole turns, and it takes the short way across
  // zero: from 0.1 to a full turn less 0.1 is 0.2, not about 6.08.
  EXPECT_NEAR(movement.get_orientation_difference_to(0.25f), 0.25f, 1e-6f);
  EXPECT_NEAR(movement.get_orientation_difference_to(0.5f + FULL_TURN), 0.0f, 1e-5f);
  EXPECT_NEAR(movement.get_orientation_difference_from(0.1f, FULL_TURN - 0.1f), 0.2f, 1e-5f);

  // The forward vector faces the way the node does.
  for (float heading : {0.0f, 0.7f, 2.5f, -1.0f}) {
    movement.set_rotation(Vector3D(0, heading, 0), false);
    const Vector3D forward = movement.get_forward();
    // Local +z taken through the node's matrix is a second source for the same direction, so
    // get_forward and the node have to agree on the sign and the zero of the heading.
    const Vector3D node_forward =
        movement.get_dynamic_object_node()->get_world_matrix().transform_normal(Vector3D(0, 0, 1));
    expect_near(forward, node_forward);
  }
}

TEST_F(Movement, SpeedFactorStack) {
  ObjectMovement movement;
  movement.set_base_speed_factor(1.0f);
  // The rows run in order on one movement, each starting from what the last one left, so a row
  // cannot be moved or removed on its own.
  struct Step {
    std::function<void(ObjectMovement&)> act;
    float factor;
    size_t count;
  };
  // The factor is the product of the stack: 2, then 2 * 3 = 6, then 2 again after a pop. With the
  // stack empty it is the base, and a further pop changes nothing. set_speed_factor overrides the
  // product but leaves the count at 1, and a new base shows only after reset_speed_factor has
  // emptied the stack.
  const Step steps[] = {
      {[](ObjectMovement& m) { m.push_speed_factor(2.0f); }, 2.0f, 1},
      {[](ObjectMovement& m) { m.push_speed_factor(3.0f); }, 6.0f, 2},
      {[](ObjectMovement& m) { m.pop_speed_factor(); }, 2.0f, 1},
      {[](ObjectMovement& m) { m.pop_speed_factor(); }, 1.0f, 0},
      {[](ObjectMovement& m) { m.pop_speed_factor(); }, 1.0f, 0},
      // A zero factor stops the object and leaves with its pop: nothing divides.
      {[](ObjectMovement& m) { m.push_speed_factor(4.0f); }, 4.0f, 1},
      {[](ObjectMovement& m) { m.push_speed_factor(0.0f); }, 0.0f, 2},
      {[](ObjectMovement& m) { m.pop_speed_factor(); }, 4.0f, 1},
      {[](ObjectMovement& m) { m.set_speed_factor(7.0f); }, 7.0f, 1},
      {[](ObjectMovement& m) { m.set_base_speed_factor(1.5f); }, 7.0f, 1},
      {[](ObjectMovement& m) { m.reset_speed_factor(); }, 1.5f, 0},
      // The base takes no part in the product.
      {[](ObjectMovement& m) { m.push_speed_factor(2.0f); }, 2.0f, 1},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    s.act(movement);
    EXPECT_EQ(movement.get_speed_factor(), s.factor);
    EXPECT_EQ(movement.get_physics_state().get_speed_factor_count(), s.count);
    EXPECT_EQ(movement.get_max_move_distance(), 9000.0f * s.factor);
  }
  movement.set_max_move_distance(10.0f);
  // The setter stores the plain distance and the getter scales it: 10 with the factor 2 still on
  // the stack gives 20.
  EXPECT_EQ(movement.get_max_move_distance(), 20.0f);
  // Only one factor is stored, so index 5 is past the end and answers 1, which is neutral in a
  // product.
  EXPECT_EQ(movement.get_physics_state().get_speed_factor_at(5), 1.0f);
}

TEST_F(Movement, SwitchesAndTheirFurtherEffects) {
  ObjectMovement movement;
  movement.initialize(&world.graph, &world.slope);
  DynamicObjectNode* node = movement.get_dynamic_object_node();

  // Node physics: the node joins and leaves the physics list.
  auto& listed = world.graph.get_physics_nodes();
  movement.set_node_physics_active(true);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), node), 1);
  movement.control_flags.node_physics_active = false;  // the record alone
  EXPECT_EQ(std::count(listed.begin(), listed.end(), node), 1);
  // The record already reads false here, yet the node still has to leave the list. The setter
  // therefore cannot return early when the flag seems unchanged.
  movement.set_node_physics_active(false);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), node), 0);

  // Stick to ground re-applies the position at once.
  movement.set_position(Vector3D(2, 50, 0), false);
  // Ground height at x = 2 is 0.5 * 18 = 9, so the object drops from 50 without another
  // set_position.
  movement.set_stick_to_ground_active(true);
  EXPECT_NEAR(movement.get_position().y, World::slope_height(2), 1e-4f);
  movement.set_stick_to_ground_active(false);

  // Stick to slope samples the normal and tilts the terrain rotation.
  movement.set_rotation(Vector3D(0, 0.3f, 0), false);
  movement.set_stick_to_slope_active(true);
  const Vector3D normal = world.slope.get_normal(2, 0);
  expect_near(movement.get_physics_state().ground_normal, normal);
  EXPECT_TRUE(movement.get_physics_state().terrain_rotation ==
              Rotation3D::from_direction(normal, 0.3f));
  // Makes sure the slope really tilts the object; with an angle of 0 the comparison above would
  // prove little.
  EXPECT_NE(movement.get_physics_state().terrain_rotation.angle, 0.0f);
  movement.set_stick_to_slope_active(false);
  expect_near(movement.get_physics_state().ground_normal, MovementConstants::DEFAULT_GROUND_NORMAL);
  expect_near(movement.get_physics_state().previous_ground_normal,
              MovementConstants::DEFAULT_GROUND_NORMAL);
  EXPECT_NEAR(movement.get_physics_state().terrain_rotation.angle, 0.0f, 1e-6f);

  // Interpolated movement: previous and next follow the rotation; off puts
  // the rotation back on the node and the steering.
  movement.set_interpolated_movement_active(true);
  // Only the next rotation becomes 2.0, while the current one stays at 0.3. Switching
  // interpolation off below discards the pending 2.0 and does not finish the turn.
  movement.set_rotation(Vector3D(0, 2.0f, 0));
  EXPECT_NEAR(movement.get_rotation().y, 0.3f, 1e-6f);
  // Turns the node behind the movement's back, so that a heading of 0.3 afterwards shows that the
  // switch wrote the rotation to it again.
  node->set_rotation(0, 1.0f, 0);
  movement.set_rotation_changed(false);
  movement.set_interpolated_movement_active(false);
  expect_near(movement.get_next_rotation(), movement.get_rotation());
  expect_near(movement.get_physics_state().previous_rotation, movement.get_rotation());
  EXPECT_NEAR(node->get_heading(), 0.3f, 1e-5f);
  EXPECT_TRUE(movement.is_rotation_changed());

  // Freezing applies the position and stops; the record alone does neither.
  movement.set_speed(5.0f);
  // Moves the node away without telling the movement; freezing has to bring it back to the
  // movement's own position.
  node->set_position(Vector3D(9, 9, 9));
  movement.set_freeze_movement_active(true);
  EXPECT_EQ(movement.get_speed(), 0.0f);
  expect_near(node->get_world_position(), movement.get_position());
  movement.set_speed(5.0f);
  EXPECT_EQ(movement.get_speed(), 0.0f);
  movement.set_freeze_movement_active(false);
  movement.set_speed(5.0f);
  // Writing the field does not stop the object, but the setters read the same field, so the
  // set_position below is refused and x stays at 2.
  movement.control_flags.freeze_movement = true;
  EXPECT_EQ(movement.get_speed(), 5.0f);
  movement.set_position(Vector3D(1, 1, 1), false);
  EXPECT_NE(movement.get_position().x, 1.0f);

  // Position changed reads the node's previous position too.
  movement.set_position_changed(false);
  movement.set_previous_position(movement.get_position());
  EXPECT_FALSE(movement.is_position_changed());
  // A difference of 0.001 in height between the node's previous position and the current one is
  // enough to count as changed, even with the mark in the record still false.
  movement.set_previous_position(movement.get_position() + Vector3D(0, 0.001f, 0));
  EXPECT_TRUE(movement.is_position_changed());
  EXPECT_FALSE(movement.control_flags.position_changed);

  movement.set_doing_action(true);
  EXPECT_TRUE(movement.is_doing_action());
  EXPECT_EQ(movement.get_control_flags_int() & (1 << 9), 1 << 9);
}

TEST_F(Movement, GamePhysicsRunsOneStepOfTheLastFrame) {
  CentralTimer timer;
  world.clock.advance_milliseconds(16);
  // The frame length has to be in place before game physics is switched on, because that switch
  // runs its step at once and is given no time of its own.
  timer.update();
  ASSERT_EQ(timer.last_delta.load(), 16u);
  ObjectMovement movement;
  movement.initialize(&world.graph, nullptr);
  movement.set_speed(10.0f);
  movement.set_game_physics_active(true);
  // Heading 0 faces +z: 10 units a second for 16 ms.
  expect_near(movement.get_dynamic_object_node()->get_tentative_position(), Vector3D(0, 0, 0.16f));
  // Removes the first step's 0.16, so that the zero below shows that an invisible node gets no
  // step.
  movement.clear_tentative_position();
  movement.get_dynamic_object_node()->set_visible(false);
  movement.set_game_physics_active(true);
  EXPECT_TRUE(movement.get_dynamic_object_node()->get_tentative_position().is_zero());
  movement.set_game_physics_active(false);
  EXPECT_FALSE(movement.is_game_physics_active());
}

TEST_F(Movement, TentativePositionsRestOnTheGroundWhenSticking) {
  ObjectMovement movement;
  movement.initialize(&world.graph, &world.slope);
  DynamicObjectNode* node = movement.get_dynamic_object_node();
  // Setting replaces the tentative move and adding sums onto it: (1, 5, 0) and (1, 0, 0) make (2,
  // 5, 0). Without sticking to the ground the given y is kept.
  movement.set_tentative_position(Vector3D(1, 5, 0));
  movement.add_tentative_position(Vector3D(1, 0, 0));
  expect_near(node->get_tentative_position(), Vector3D(2, 5, 0));
  movement.set_tentative_position(Vector3D(0, 0, 1));
  expect_near(node->get_tentative_position(), Vector3D(0, 0, 1));

  movement.set_stick_to_ground_active(true);
  movement.set_previous_position(Vector3D(0, 1, 0));
  movement.set_position_changed(false);
  // The tentative move is an offset from the previous position (0, 1, 0). It ends at x = 2, where
  // the ground is at 9, so y becomes 9 - 1 = 8.
  movement.set_tentative_position(Vector3D(2, 0, 0));
  expect_near(node->get_tentative_position(), Vector3D(2, World::slope_height(2) - 1.0f, 0));
  EXPECT_TRUE(movement.control_flags.position_changed);
  movement.clear_tentative_position();
  EXPECT_TRUE(node->get_tentative_position().is_zero());
}

// Steps of 16 ms on the real processor: each begins where the last left
// the node, and a step that would pass the target ends on it.
TEST_F(Movement, ProcessMovementStepsTowardsTheTarget) {
  struct Case {
    const char* name;
    float speed;
    int arriving_step;  // the step that ends on the target; 0 for none
  };
  // Five units at 0.8 a step take 6.25 steps, so the seventh is cut short on the target. At speed
  // 1 ten steps cover only 0.16 units.
  const Case cases[] = {
      {"speed 1: 16 ms steps of 0.016 units", 1.0f, 0},
      {"speed 50: 0.8 units a step, on the target at the seventh", 50.0f, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectMovement movement;
    movement.initialize(&world.graph, nullptr);
    // Has to follow initialize, because give_box uses the movement's node.
    world.give_box(movement);
    movement.set_node_physics_active(true);
    movement.set_position(Vector3D(1, 0, 1), false);
    const Vector3D target(4, 0, 5);  // 5 units away
    movement.set_target_destination(target);
    // Set after set_position, since placing the object at once resets the speed to 0.
    movement.set_speed(c.speed);
    DynamicObjectNode* node = movement.get_dynamic_object_node();
    const float heading = yaw_between_points(Vector3D(1, 0, 1), target);
    Vector3D expected(1, 0, 1);
    for (int step = 1; step <= 10; ++step) {
      SCOPED_TRACE(step);
      const Vector3D start = node->get_world_position();
      // This call only prepares the step: it takes over the node's place as the current and
      // previous position and turns towards the target. The node itself moves in the processor's
      // run below.
      movement.process_movement(16.0);
      expect_near(node->get_previous_position(), start);
      expect_near(movement.get_position(), start);
      EXPECT_NEAR(movement.get_rotation().y, heading, 1e-5f);
      // The processor reads this clock, so the 16 ms have to pass before it runs.
      world.clock.advance_milliseconds(16);
      world.physics->process(1);
      // The cap at 5 units models the arrival: step 7 would reach 5.6. At speed 50, step 3 has
      // covered 2.4 units, or 0.48 of the way, which is (2.44, 0, 2.92).
      const float travelled = std::min(5.0f, c.speed * 0.016f * static_cast<float>(step));
      expected = Vector3D(1, 0, 1) + (target - Vector3D(1, 0, 1)) * (travelled / 5.0f);
      expect_near(node->get_world_position(), expected, 1e-4f);
      // Checked for the later steps too, so the object has to stay on the target and not swing
      // past it or back.
      if (c.arriving_step && step >= c.arriving_step) {
        expect_near(node->get_world_position(), target, 1e-4f);
      }
    }
    // Without a target the step follows the heading.
    movement.clear_target_destination();
    movement.set_speed(c.speed);
    movement.set_rotation(Vector3D(0, 0, 0), false);
    // 100 ms at speed 50 is 5 units along +z, and 0.1 units at speed 1. No processor run follows,
    // so the result is read from the tentative move.
    movement.process_movement(100.0);
    expect_near(node->get_tentative_position(), Vector3D(0, 0, c.speed * 0.1f), 1e-5f);
    movement.clear_tentative_position();
  }
}

}  // namespace
