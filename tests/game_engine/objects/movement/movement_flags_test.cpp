// The two flag records, their integer packings and the heading offset of
// the direction of travel.
#include <gtest/gtest.h>

#include <cstring>

#include "game_engine/objects/movement/control_flags.h"
#include "game_engine/objects/movement/movement_constants.h"
#include "game_engine/objects/movement/movement_flags.h"
#include "game_engine/objects/movement/object_movement.h"

namespace {

// Runs all 256 values of the eight packed bits, with stable starting both ways. hit_ground is set
// first, so the check shows that from_int clears it, while stable has to come through with the
// value it had.
TEST(MovementFlags, EveryMovementFlagsIntRoundTripsAndClearsHitGround) {
  for (int32_t bits = 0; bits < 256; ++bits) {
    for (bool stable : {false, true}) {
      MovementFlags flags;
      flags.hit_ground = true;
      flags.stable = stable;
      flags.from_int(bits);
      EXPECT_EQ(flags.to_int(), bits);
      EXPECT_FALSE(flags.hit_ground) << bits;
      EXPECT_EQ(flags.stable, stable) << bits;
    }
  }
  // Each field at its bit; higher bits are not read.
  MovementFlags flags;
  // Bits 8 to 31 are set beside bit 2, so an answer of 4 shows that they are dropped and do not
  // travel through to to_int.
  flags.from_int(0xffffff00 | 0x04);
  EXPECT_TRUE(flags.forward);
  EXPECT_EQ(flags.to_int(), 0x04);
  // A round trip would still pass if two fields were swapped in both from_int and to_int, so this
  // table ties each field to one bit. Bit order is not record order: backpedal is bit 0 and
  // forward bit 2, though forward is the first byte of the record.
  const struct {
    bool MovementFlags::*field;
    int32_t bit;
  } bits[] = {{&MovementFlags::backpedal, 0},    {&MovementFlags::walking, 1},
              {&MovementFlags::forward, 2},      {&MovementFlags::turn_left, 3},
              {&MovementFlags::turn_right, 4},   {&MovementFlags::strafe_left, 5},
              {&MovementFlags::strafe_right, 6}, {&MovementFlags::jumping, 7}};
  for (const auto& b : bits) {
    MovementFlags one;
    one.*b.field = true;
    EXPECT_EQ(one.to_int(), 1 << b.bit);
  }
  MovementFlags unpacked;
  unpacked.hit_ground = true;
  unpacked.stable = true;
  EXPECT_EQ(unpacked.to_int(), 0);
}

TEST(MovementFlags, LayoutAndDirectionIndexFollowTheRecordOrder) {
  MovementFlags flags;
  const bool MovementFlags::*order[] = {&MovementFlags::forward,     &MovementFlags::backpedal,
                                        &MovementFlags::turn_left,   &MovementFlags::turn_right,
                                        &MovementFlags::strafe_left, &MovementFlags::strafe_right,
                                        &MovementFlags::walking,     &MovementFlags::jumping,
                                        &MovementFlags::hit_ground,  &MovementFlags::stable};
  for (size_t i = 0; i < 10; ++i) {
    // The byte offset equals the index only while each bool takes one byte and nothing, such as a
    // virtual table pointer, stands before forward.
    EXPECT_EQ(
        reinterpret_cast<const char*>(&(flags.*order[i])) - reinterpret_cast<const char*>(&flags),
        static_cast<ptrdiff_t>(i));
  }
  const int32_t directions[] = {MOVING_FORWARD, MOVING_BACKWARD,    MOVING_LEFT,
                                MOVING_RIGHT,   MOVING_STRAFE_LEFT, MOVING_STRAFE_RIGHT};
  // direction_flag finds a field by its direction constant, so the constants and the first six
  // fields have to change together. MOVING_LEFT is 2 and answers turn_left, not strafe_left.
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(directions[i], i);
    EXPECT_EQ(flags.direction_flag(i), &(flags.*order[i]));
  }
  // One below and one above the valid range 0 to 5 both give null, so a caller with an unchecked
  // index must test the pointer.
  EXPECT_EQ(flags.direction_flag(-1), nullptr);
  EXPECT_EQ(flags.direction_flag(6), nullptr);
}

TEST(ControlFlags, EveryControlFlagsIntRoundTripsAndLeavesTheUnpackedTwo) {
  for (int32_t bits = 0; bits < 1024; ++bits) {
    for (bool unpacked : {false, true}) {
      ControlFlags flags;
      flags.gravity_active = unpacked;
      flags.stick_to_position_active = unpacked;
      flags.from_int(bits);
      EXPECT_EQ(flags.to_int(), bits);
      EXPECT_EQ(flags.gravity_active, unpacked);
      EXPECT_EQ(flags.stick_to_position_active, unpacked);
    }
  }
  ControlFlags flags;
  flags.gravity_active = true;
  flags.stick_to_position_active = true;
  EXPECT_EQ(flags.to_int(), 0);
  flags.doing_action = true;
  EXPECT_EQ(flags.to_int(), 1 << 9);
  // Bit 10 is one past the highest packed bit. doing_action was still set, so the 0 that follows
  // also shows that from_int overwrites old values and does not merge with them.
  flags.from_int(1 << 10);
  EXPECT_EQ(flags.to_int(), 0);
  // Record order: stick_to_position_active is the twelfth byte.
  EXPECT_EQ(reinterpret_cast<const char*>(&flags.stick_to_position_active) -
                reinterpret_cast<const char*>(&flags),
            11);
  // gravity_active lies among the packed switches and not behind them, so a field's byte offset
  // cannot be used as its bit number.
  EXPECT_EQ(
      reinterpret_cast<const char*>(&flags.gravity_active) - reinterpret_cast<const char*>(&flags),
      4);
}

TEST(ObjectMovementFlags, FlagsIntPacksBothAndReadsBackOnlyTheMarks) {
  ObjectMovement movement;
  movement.set_movement_flags_int(0xa5);
  movement.set_control_flags_int(0x3ff);
  // Movement flags fill bits 0 to 7 and control flags bits 16 to 25, which gives 0x03ff00a5; bits
  // 8 to 15 stay empty.
  EXPECT_EQ(movement.get_flags_int(), 0xa5 | (0x3ff << 16));

  // All bits 16 to 25 set: 16 to 20 are not read, 21 to 25 are.
  movement.control_flags = ControlFlags();
  movement.control_flags.gravity_active = true;
  movement.control_flags.stick_to_position_active = true;
  // This switch is part of the packed control value, so the 0 expected below shows that
  // set_flags_int turns the physics switches off and does not leave them as they were.
  movement.control_flags.node_physics_active = true;
  movement.set_flags_int(0x1f << 16);
  EXPECT_EQ(movement.get_control_flags_int(), 0);
  EXPECT_TRUE(movement.control_flags.gravity_active);
  EXPECT_TRUE(movement.control_flags.stick_to_position_active);
  // Shifted down by 16, these are control bits 5 to 9, hence 0x1f << 5, or 0x3e0.
  movement.set_flags_int(0x1f << 21);
  const ControlFlags& c = movement.control_flags;
  EXPECT_TRUE(c.position_changed && c.rotation_changed && c.freeze_movement && c.freeze_rotation &&
              c.doing_action);
  EXPECT_EQ(movement.get_control_flags_int(), 0x1f << 5);

  // A round trip restores the movement flags and the five marks, not the
  // five physics switches.
  movement.set_movement_flags_int(0x5a);
  movement.set_control_flags_int(0x3ff);
  movement.movement_flags.hit_ground = true;
  const int32_t saved = movement.get_flags_int();
  // Both halves are zeroed before the restore, so what is read afterwards can only have come from
  // saved.
  movement.set_movement_flags_int(0);
  movement.set_control_flags_int(0);
  movement.set_flags_int(saved);
  EXPECT_EQ(movement.get_movement_flags_int(), 0x5a);
  EXPECT_FALSE(movement.movement_flags.hit_ground);
  EXPECT_EQ(movement.get_control_flags_int(), 0x3e0);

  movement.movement_flags.stable = true;
  movement.movement_flags.walking = true;
  movement.movement_flags.hit_ground = true;
  // 255 sets all eight packed flags, leaving the reset seven to clear and only walking to keep.
  movement.set_movement_flags_int(255);
  movement.reset_movement_flags();
  EXPECT_EQ(movement.get_movement_flags_int(), 1 << 1);  // walking stays
  EXPECT_TRUE(movement.movement_flags.stable);
}

TEST(MovementFlags, OrientationDiffOfEachCombination) {
  using namespace MovementConstants;
  // F, B, L, R -> angle; all other combinations answer 0.
  struct Row {
    bool f, b, l, r;
    float angle;
  };
  const Row listed[] = {
      {true, false, true, false, FORWARD_LEFT_ANGLE},
      {true, false, false, true, FORWARD_RIGHT_ANGLE},
      {false, false, true, false, LEFT_ANGLE},
      {false, false, false, true, RIGHT_ANGLE},
      {false, true, false, false, BACKWARD_ANGLE},
      {false, true, true, false, BACKWARD_LEFT_ANGLE},
      {false, true, false, true, BACKWARD_RIGHT_ANGLE},
  };
  for (int32_t combination = 0; combination < 16; ++combination) {
    // Combination 5 is forward with strafe left and expects FORWARD_LEFT_ANGLE. Combination 14,
    // backward with both strafes, matches no row and expects 0, so opposite strafes do not cancel
    // out to BACKWARD_ANGLE.
    const bool f = combination & 1, b = combination & 2, l = combination & 4, r = combination & 8;
    float expected = 0.0f;
    for (const Row& row : listed) {
      if (row.f == f && row.b == b && row.l == l && row.r == r) expected = row.angle;
    }
    // Turning, walking, jumping and the two unpacked flags take no part.
    for (int32_t noise = 0; noise < 64; ++noise) {
      MovementFlags flags;
      flags.forward = f;
      flags.backpedal = b;
      flags.strafe_left = l;
      flags.strafe_right = r;
      flags.turn_left = noise & 1;
      flags.turn_right = noise & 2;
      flags.walking = noise & 4;
      flags.jumping = noise & 8;
      flags.hit_ground = noise & 16;
      flags.stable = noise & 32;
      // The floats are compared exactly, so the function has to answer the constant itself and not
      // a sum that comes close to it.
      EXPECT_EQ(flags.get_orientation_diff(), expected) << combination << " " << noise;
    }
  }
  // The seven angles are distinct and none is 0.
  const float angles[] = {FORWARD_LEFT_ANGLE, FORWARD_RIGHT_ANGLE, LEFT_ANGLE,          RIGHT_ANGLE,
                          BACKWARD_ANGLE,     BACKWARD_LEFT_ANGLE, BACKWARD_RIGHT_ANGLE};
  // If two angles were equal, or one were 0, the table above could not tell a mixed-up or missing
  // combination from a right one.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_NE(angles[i], 0.0f);
    for (size_t j = i + 1; j < 7; ++j) EXPECT_NE(angles[i], angles[j]);
  }
}

}  // namespace
