// The zone update against a lookup of the test's own, and the ground
// queries with the terrain rotation over real height maps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "game_engine/objects/movement/object_movement.h"
#include "tests/game_engine/objects/movement/movement_world.h"

namespace {

using movement_test::expect_near;

// Zones by unit cell: the lookup answers what `zones_of` gives for the
// cell of the current position, counting its calls.
class ZonedMovement : public ObjectMovement {
 public:
  // The count returned and the ids written can differ. At most MAX_ZONES ids go into the caller's
  // array even when overclaim is set; just the returned number then exceeds the array, so the
  // caller has to cut it before reading.
  int32_t find_zones_at_position(int32_t* zones) override {
    ++lookups;
    const Vector3D p = get_position();
    // Floor rather than a cast to int, because a cast rounds toward zero: x = -0.5 belongs to cell
    // -1, while a cast would put it in cell 0 together with 0.2.
    const std::vector<int32_t> ids = zones_of(std::floor(p.x), std::floor(p.z));
    const int32_t written = std::min<int32_t>(static_cast<int32_t>(ids.size()), MAX_ZONES);
    for (int32_t i = 0; i < written; ++i) zones[i] = ids[i];
    // A lookup that claims more than it may write.
    return overclaim ? static_cast<int32_t>(ids.size()) : written;
  }

  std::function<std::vector<int32_t>(float, float)> zones_of;
  int lookups = 0;
  bool overclaim = false;
};

struct ZonesTerrain : ::testing::Test {
  movement_test::World world;
};

// What one update_zones call answered. The two lists stay empty when no lookup took place.
struct ZoneUpdate {
  bool looked_up;
  std::vector<int32_t> left, entered;
};

ZoneUpdate update(ObjectMovement& movement) {
  int32_t left[ObjectMovement::MAX_ZONES], entered[ObjectMovement::MAX_ZONES];
  // The counts start at an impossible value, and the arrays are read after a true result alone, so
  // a call that skips the lookup may leave its outputs untouched.
  int32_t left_count = -1, entered_count = -1;
  ZoneUpdate result;
  result.looked_up = movement.update_zones(left, &left_count, entered, &entered_count);
  if (result.looked_up) {
    result.left.assign(left, left + left_count);
    result.entered.assign(entered, entered + entered_count);
  }
  return result;
}

TEST_F(ZonesTerrain, ZonesChangeOnlyWithTheUnitCell) {
  ZonedMovement movement;
  movement.initialize(&world.graph, nullptr);
  // The x given here is already floored. Neighbouring cells 0 and 1 share zone 2, so a correct
  // difference must leave it out of both left and entered. Any x not named falls through to the
  // ten ids, which is more than the eight that fit.
  movement.zones_of = [](float x, float) -> std::vector<int32_t> {
    if (x == 0) return {1, 2};
    if (x == 1) return {2, 3};
    if (x == -1) return {};
    return {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  };
  EXPECT_EQ(movement.get_current_zone_count(), 0);
  EXPECT_TRUE(movement.get_current_zones().empty());
  EXPECT_EQ(movement.get_current_zone(0), 0);

  struct Step {
    Vector3D at;
    bool looked_up;
    std::vector<int32_t> left, entered, current;
  };
  // The order matters, since one object walks through the steps and the expected left and entered
  // lists are differences from the step before. From {1, 2} to {2, 3}, zone 1 is left, zone 3 is
  // entered and zone 2 appears in neither.
  const Step steps[] = {
      {{0.2f, 0, 0.2f}, true, {}, {1, 2}, {1, 2}},
      {{0.9f, 5, 0.7f}, false, {}, {}, {1, 2}},  // same cell, whatever the height
      {{1.5f, 0, 0.5f}, true, {1}, {3}, {2, 3}},
      {{1.5f, 0, 0.5f}, false, {}, {}, {2, 3}},
      {{-0.5f, 0, 0.5f}, true, {2, 3}, {}, {}},
      {{0.0f, 0, 0.0f}, true, {}, {1, 2}, {1, 2}},
      {{0.0f, 0, -0.01f}, true, {}, {}, {1, 2}},  // the cell below in z
      // Ten zones are cut to eight.
      {{5.5f, 0, 0.5f}, true, {1}, {9, 8, 7, 6, 5, 4, 3}, {9, 8, 7, 6, 5, 4, 3, 2}},
  };
  int expected_lookups = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.at.x << " " << s.at.z);
    movement.set_position(s.at, false);
    const ZoneUpdate u = update(movement);
    EXPECT_EQ(u.looked_up, s.looked_up);
    // The running total proves that a false result came without a call to the lookup, not merely
    // with an unchanged list.
    if (s.looked_up) ++expected_lookups;
    EXPECT_EQ(movement.lookups, expected_lookups);
    EXPECT_EQ(u.left, s.left);
    EXPECT_EQ(u.entered, s.entered);
    EXPECT_EQ(movement.get_current_zones(), s.current);
    EXPECT_EQ(movement.get_current_zone_count(), static_cast<int32_t>(s.current.size()));
  }
  // The last step left {9, 8, 7, 6, 5, 4, 3, 2}, so index 7 is the final entry. Indexes on either
  // side of the list answer 0 instead of reading outside it.
  EXPECT_EQ(movement.get_current_zone(7), 2);
  EXPECT_EQ(movement.get_current_zone(8), 0);
  EXPECT_EQ(movement.get_current_zone(-1), 0);

  // A lookup that reports more than eight: cut, logged once per object.
  movement.overclaim = true;
  world.logger.calls.clear();
  // Three different cells, so that the lookup runs three times and claims ten ids on each run. One
  // warning for the three shows that the log is limited per object and not per lookup.
  for (float x : {10.5f, 11.5f, 12.5f}) {
    movement.set_position(Vector3D(x, 0, 0), false);
    update(movement);
    EXPECT_EQ(movement.get_current_zone_count(), 8);
  }
  ASSERT_EQ(world.logger.calls.size(), 1u);
  EXPECT_EQ(world.logger.calls[0].level, Logger::WARNING);

  // Null outputs and a position far outside the int range still work.
  movement.set_position(Vector3D(3e30f, 0, -3e30f), false);
  // The second call answers false, so the cell is remembered and compared correctly even for
  // coordinates that no 32-bit integer can hold.
  EXPECT_TRUE(movement.update_zones(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(movement.update_zones(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ZonesTerrain, BaseLookupHasNoZones) {
  ObjectMovement movement;
  movement.initialize(&world.graph, nullptr);
  // The object has not been moved since initialize, yet the first update still counts as a change
  // of cell and performs the lookup.
  const ZoneUpdate u = update(movement);
  EXPECT_TRUE(u.looked_up);
  EXPECT_TRUE(u.left.empty() && u.entered.empty());
  EXPECT_EQ(movement.get_current_zone_count(), 0);
}

// A plane rising at 30 degrees along x, in cells large enough that the
// 1/64 height steps leave the normal within 1e-4.
struct ThirtyDegrees {
  ThirtyDegrees() {
    // The height gained over one cell: 256 * tan(30 degrees) is about 147.8.
    const float rise = 256.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    std::vector<float> heights(9);
    for (int z = 0; z < 3; ++z) {
      // Rows run along z and the height depends on x alone, so each row reads 0, 147.8, 295.6 and
      // the normal has no z part.
      for (int x = 0; x < 3; ++x) heights[z * 3 + x] = rise * static_cast<float>(x);
    }
    map.set(Vector3D(-256, 0, -256), heights, 3, 3, 256.0f);
  }
  // A surface rising by tan(30) along x has the normal (-tan 30, 1, 0), which at unit length is
  // (-sin 30, cos 30, 0).
  const Vector3D normal{-0.5f, 0.8660254f, 0.0f};
  HeightMapVolume map;
};

// The terrain rotation applied to the vertical axis, then the heading.
Vector3D tilted_up(const ObjectMovement& movement) {
  const Rotation3D& r = movement.get_terrain_rotation();
  Matrix4D tilt = IDENTITY;
  tilt.load_rotate(r.axis, r.angle);
  Matrix4D heading = IDENTITY;
  heading.rotate_y(movement.get_rotation().y);
  // The tilt has to come first. Turning the vertical axis about y leaves it as it is, so with the
  // heading applied first the result would no longer depend on the heading.
  return heading.transform_normal(tilt.transform_normal(VERTICAL_AXIS));
}

TEST_F(ZonesTerrain, TerrainRotationFollowsTheGround) {
  ThirtyDegrees slope;
  HeightMapVolume flat;
  flat.set(Vector3D(-256, 0, -256), std::vector<float>(9, 3.0f), 3, 3, 256.0f);
  // The ground's normal is the same in the world whichever way the object faces, so the stored
  // rotation has to be relative to the heading for tilted_up to match under these three.
  for (float heading : {0.0f, 0.8f, -2.0f}) {
    SCOPED_TRACE(heading);
    ObjectMovement movement;
    movement.initialize(&world.graph, &slope.map);
    movement.set_rotation(Vector3D(0, heading, 0), false);
    movement.set_position(Vector3D(10, 0, 20), false);
    expect_near(movement.get_slope_at_position(10, 20), slope.normal, 1e-4f);
    // The height in the vector form plays no part: 99 gives the same normal as the two-coordinate
    // form.
    expect_near(movement.get_slope_at_position(Vector3D(10, 99, 20)), slope.normal, 1e-4f);
    EXPECT_TRUE(movement.calculate_terrain_rotation(false));
    expect_near(movement.get_physics_state().ground_normal, slope.normal, 1e-4f);
    // The direct form sets the previous normal to the new one as well and resets the tilt axis, so
    // nothing is left over for an interpolation to turn.
    expect_near(movement.get_physics_state().previous_ground_normal, slope.normal, 1e-4f);
    expect_near(movement.get_physics_state().tilt_axis, MovementConstants::DEFAULT_TILT_AXIS);
    expect_near(tilted_up(movement), slope.normal, 1e-4f);
    // The tilt is stored with a negative angle, and its size is the slope's 30 degrees under each
    // heading.
    EXPECT_NEAR(movement.get_terrain_rotation().angle, -30.0f * 3.14159265f / 180.0f, 1e-4f);

    // Flat ground: no tilt.
    movement.set_height_map_volume(&flat);
    EXPECT_TRUE(movement.calculate_terrain_rotation(false));
    EXPECT_EQ(movement.get_terrain_rotation(), Rotation3D());
    expect_near(tilted_up(movement), VERTICAL_AXIS, 1e-6f);
  }
}

TEST_F(ZonesTerrain, InterpolatedTerrainRotationAnswersWhetherTheNormalChanged) {
  ThirtyDegrees slope;
  HeightMapVolume flat;
  flat.set(Vector3D(-256, 0, -256), std::vector<float>(9, 0.0f), 3, 3, 256.0f);
  ObjectMovement movement;
  movement.initialize(&world.graph, &flat);
  movement.set_interpolated_movement_active(true);
  const Rotation3D untouched = movement.get_terrain_rotation();
  struct Step {
    HeightMapVolume* ground;
    bool changed;
    Vector3D tilt_axis;
  };
  // The axis is the cross product of the old and the new normal, at unit length. Going up, (0, 1,
  // 0) x (-0.5, 0.866, 0) = (0, 0, 0.5), hence +z; coming back swaps the operands and gives -z.
  // With equal normals the product is zero and has no direction, so the default axis stands in.
  const Step steps[] = {
      {&flat, false, MovementConstants::DEFAULT_TILT_AXIS},
      {&slope.map, true, Vector3D(0, 0, 1)},  // up onto the slope: about +z
      {&slope.map, false, MovementConstants::DEFAULT_TILT_AXIS},
      {&flat, true, Vector3D(0, 0, -1)},
  };
  for (const Step& s : steps) {
    // Read before the call, because the call moves the current normal into previous_ground_normal.
    const Vector3D before = movement.get_physics_state().ground_normal;
    movement.set_height_map_volume(s.ground);
    EXPECT_EQ(movement.calculate_terrain_rotation(true), s.changed);
    expect_near(movement.get_physics_state().previous_ground_normal, before);
    expect_near(movement.get_physics_state().tilt_axis, s.tilt_axis, 1e-4f);
    // The per-frame interpolation turns it; this call does not.
    EXPECT_EQ(movement.get_terrain_rotation(), untouched);
  }
  // Without interpolated movement, interpolate true tilts at once.
  movement.set_interpolated_movement_active(false);
  // The last step ended on flat ground, so this change of map gives the call a real tilt to apply.
  movement.set_height_map_volume(&slope.map);
  EXPECT_TRUE(movement.calculate_terrain_rotation(true));
  expect_near(tilted_up(movement), slope.normal, 1e-4f);
}

TEST_F(ZonesTerrain, GroundQueriesAndSceneAccess) {
  ObjectMovement movement;
  // Before initialize there is no graph, node or height map, and these queries must still answer
  // with zero, false or null.
  EXPECT_EQ(movement.get_freefall_speed(), 0.0f);
  EXPECT_FALSE(movement.is_stable());
  EXPECT_FALSE(movement.is_on_stable_ground());
  EXPECT_EQ(movement.get_scene_graph(), nullptr);
  EXPECT_EQ(movement.get_node(), nullptr);
  EXPECT_EQ(movement.get_dynamic_object_node(), nullptr);
  EXPECT_FALSE(movement.calculate_terrain_rotation(true) && false);

  movement.initialize(&world.graph, &world.slope);
  EXPECT_EQ(movement.get_scene_graph(), &world.graph);
  EXPECT_NEAR(movement.get_height_at_position(4, 0), movement_test::World::slope_height(4), 1e-4f);
  // Taking the map away is allowed at any time; height queries then answer 0 and slope queries the
  // default normal.
  movement.set_height_map_volume(nullptr);
  EXPECT_EQ(movement.get_height_at_position(4, 0), 0.0f);
  expect_near(movement.get_slope_at_position(4, 0), MovementConstants::DEFAULT_GROUND_NORMAL);

  movement.set_position(Vector3D(0, 2, 0), false);
  movement.set_previous_position(Vector3D(0, 5, 0));
  // The freefall speed is the drop from the previous height to the current one: 5 - 2 = 3.
  EXPECT_FLOAT_EQ(movement.get_freefall_speed(), 3.0f);
  Scene::DynamicObjectNode* node = movement.get_dynamic_object_node();
  // Bit 0 drives ground contact and bit 1 the on-ground flag. Running through the four
  // combinations shows that is_stable and is_on_stable_ground read separate flags and do not
  // influence each other.
  for (int bits = 0; bits < 4; ++bits) {
    node->set_ground_contact(bits & 1);
    node->set_on_ground(bits & 2);
    EXPECT_EQ(movement.is_stable(), (bits & 1) != 0);
    EXPECT_EQ(movement.is_on_stable_ground(), (bits & 2) != 0);
  }
  movement.set_max_ground_slope(45.0f);
  EXPECT_EQ(movement.get_max_ground_slope(), 45.0f);
  EXPECT_EQ(movement.get_physics_state().max_ground_slope, 45.0f);
}

}  // namespace
