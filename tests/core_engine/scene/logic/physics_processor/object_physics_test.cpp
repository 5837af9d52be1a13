/*
 * Checks the arithmetic of two motion models that need no collision world: one limits a given
 * direction and accumulates a fall, the other turns a heading and steps along it. Both are used
 * the same way: inputs are set first, process(dt) turns them into results for that time step, and
 * the getters read those back. The tables cover the ordinary and boundary cases, and the code
 * after each loop covers state that outlasts a single call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core_engine/scene/logic/physics_processor/movement_object_physics.h"
#include "core_engine/scene/logic/physics_processor/object_physics_constants.h"
#include "core_engine/scene/logic/physics_processor/steering_object_physics.h"

namespace Scene {
namespace {

TEST(MovementObjectPhysics, StepsLimitFallAndReset) {
  struct Case {
    Vector2D direction;
    float gravity, dt;
    float length, fall_speed;
  };
  const float g = ObjectPhysics::GRAVITY_SCALE;
  const Case cases[] = {
      {{12, 16}, 0.0f, 0.5f, 5.0f, 0.0f},  // length 20 cut to 10 * 0.5
      {{0, 3}, 0.0f, 0.5f, 3.0f, 0.0f},    // within the limit
      {{0, 0}, 0.0f, 0.5f, 0.0f, 0.0f},    // nothing to normalise
      {{1, 0}, 2.0f, 0.1f, 1.0f, 2.0f * g * 0.1f},
      {{1, 0}, 1000.0f, 1.0f, 1.0f, ObjectPhysics::TERMINAL_FALL_SPEED},
  };
  for (const Case& c : cases) {
    MovementObjectPhysics m;
    EXPECT_FLOAT_EQ(m.get_target_ground_velocity(), 10.0f);
    EXPECT_FLOAT_EQ(m.get_ground_force_factor(), 0.0f);
    m.set_direction(c.direction);
    m.set_gravity_constant(c.gravity);
    m.process(c.dt);
    EXPECT_NEAR(m.get_direction_length(), c.length, 1e-5f) << c.direction.x;
    EXPECT_NEAR(m.get_ground_force_total(), c.length, 1e-5f);
    EXPECT_NEAR(m.get_fall_speed(), c.fall_speed, 1e-4f);
    // The fall speed is updated before the vertical delta is taken, so the delta uses the new
    // speed. With gravity 2 and dt 0.1 the body drops by 2 * g * 0.1 * 0.1.
    EXPECT_NEAR(m.get_vertical_delta(), -c.fall_speed * c.dt, 1e-4f);
    const Vector3D delta = m.get_delta_position();
    EXPECT_FLOAT_EQ(delta.x, m.get_direction().x);
    EXPECT_FLOAT_EQ(delta.z, m.get_direction().y);
    EXPECT_NEAR(m.get_actual_speed().y, delta.y / c.dt, 1e-3f);
    EXPECT_FLOAT_EQ(m.get_fall_time(), c.dt);
    m.reset_fall_speed();
    EXPECT_EQ(m.get_fall_speed(), 0.0f);
    EXPECT_EQ(m.get_fall_time(), 0.0f);
    EXPECT_EQ(m.get_delta_position().y, 0.0f);
  }
  // The limit stays for later steps; offsets add to the direction.
  MovementObjectPhysics m;
  // Processing cuts (0, 20) to (0, 5), and the offset then makes it (1, 5). That is longer than 5,
  // so adding an offset does not apply the limit again.
  m.set_direction({0, 20});
  m.process(0.5f);
  m.sum_direction_offset({1, 0});
  EXPECT_NEAR(m.get_direction().x, 1.0f, 1e-6f);
  EXPECT_NEAR(m.get_direction().y, 5.0f, 1e-6f);
  // No time, no speed (rather than a division by zero).
  m.process(0.0f);
  EXPECT_EQ(m.get_actual_speed().x, 0.0f);
  EXPECT_EQ(m.get_actual_speed().z, 0.0f);
  EXPECT_TRUE(std::isfinite(m.get_actual_speed().y));
}

TEST(SteeringObjectPhysics, TurnsWrapsAndStepsAlongTheHeading) {
  struct Case {
    float orientation, rotation_force, ground_force, dt;
  };
  const Case cases[] = {
      {0.3f, 0.0f, 0.0f, 0.5f},  // no forces: nothing moves or turns
      {0.0f, 1.0f, 4.0f, 0.5f},
      {6.0f, 1.0f, 2.0f, 1.0f},  // past a full turn
      {-1.0f, 0.0f, 3.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SteeringObjectPhysics s;
    EXPECT_TRUE(s.keep_rotation());
    s.set_orientation(c.orientation);
    s.set_rotation_force(c.rotation_force);
    s.set_ground_force_factor(c.ground_force);
    s.process(c.dt);
    // fmod keeps the sign of its first argument, so -1 stays -1 while 6 + 1 wraps to about 0.717.
    // Headings therefore lie between minus and plus one full turn, not from 0 upwards.
    const float turned =
        std::fmod(c.orientation + c.rotation_force * c.dt, ObjectPhysics::FULL_TURN);
    EXPECT_NEAR(s.get_orientation(), turned, 1e-5f);
    EXPECT_LT(std::fabs(s.get_orientation()), ObjectPhysics::FULL_TURN);
    const Vector2D d = s.get_direction_vector();
    const float step = c.ground_force * c.dt;
    EXPECT_NEAR(d.length(), std::fabs(step), 1e-4f);
    if (step != 0.0f) {
      // A node turned by the orientation reads it back as its heading.
      EXPECT_NEAR(std::atan2(d.x, d.y), std::remainder(turned, ObjectPhysics::FULL_TURN), 1e-4f);
    } else {
      EXPECT_EQ(d.x, 0.0f);
      EXPECT_EQ(d.y, 0.0f);
    }
  }
  SteeringObjectPhysics s;
  s.set_ground_force_factor(3.0f);
  // Relative turns take effect at once and add up, without a call to process.
  s.rotate_relative(0.5f);
  s.rotate_relative(0.25f);
  EXPECT_FLOAT_EQ(s.get_orientation(), 0.75f);
  s.reset_force();
  EXPECT_EQ(s.get_ground_force_factor(), 0.0f);
}

}  // namespace
}  // namespace Scene
