/*
 * Converts movement flags to an int and back, derives the angle between heading and movement from
 * them, and finds the flag for a direction index. Both conversions use the same bit constants, so
 * a changed bit moves in both.
 */
#include "game_engine/objects/movement/movement_flags.h"

#include "game_engine/objects/movement/movement_constants.h"

namespace {

// Bit of each packed field in the movement flags int.
constexpr int32_t BACKPEDAL_BIT = 0;
constexpr int32_t WALKING_BIT = 1;
constexpr int32_t FORWARD_BIT = 2;
constexpr int32_t TURN_LEFT_BIT = 3;
constexpr int32_t TURN_RIGHT_BIT = 4;
constexpr int32_t STRAFE_LEFT_BIT = 5;
constexpr int32_t STRAFE_RIGHT_BIT = 6;
constexpr int32_t JUMPING_BIT = 7;

int32_t bit(bool on, int32_t index) {
  return on ? (1 << index) : 0;
}

bool has(int32_t bits, int32_t index) {
  return (bits >> index) & 1;
}

}  // namespace

// Forward together with backpedal gives 0 whatever the strafes say, and the turn flags play no
// part. Backpedal with strafe_left gives three eighth turns, 135 degrees.
float MovementFlags::get_orientation_diff() const {
  using namespace MovementConstants;
  if (forward && !backpedal) {
    if (strafe_left && !strafe_right) return FORWARD_LEFT_ANGLE;
    if (strafe_right && !strafe_left) return FORWARD_RIGHT_ANGLE;
    return 0.0f;
  }
  if (forward) return 0.0f;
  if (backpedal) {
    if (strafe_left && !strafe_right) return BACKWARD_LEFT_ANGLE;
    if (strafe_right && !strafe_left) return BACKWARD_RIGHT_ANGLE;
    if (!strafe_left && !strafe_right) return BACKWARD_ANGLE;
    return 0.0f;
  }
  if (strafe_left && !strafe_right) return LEFT_ANGLE;
  if (strafe_right && !strafe_left) return RIGHT_ANGLE;
  return 0.0f;
}

// Forward (4) with strafe_left (32) gives 36.
int32_t MovementFlags::to_int() const {
  return bit(backpedal, BACKPEDAL_BIT) | bit(walking, WALKING_BIT) | bit(forward, FORWARD_BIT) |
         bit(turn_left, TURN_LEFT_BIT) | bit(turn_right, TURN_RIGHT_BIT) |
         bit(strafe_left, STRAFE_LEFT_BIT) | bit(strafe_right, STRAFE_RIGHT_BIT) |
         bit(jumping, JUMPING_BIT);
}

void MovementFlags::from_int(int32_t bits) {
  backpedal = has(bits, BACKPEDAL_BIT);
  walking = has(bits, WALKING_BIT);
  forward = has(bits, FORWARD_BIT);
  turn_left = has(bits, TURN_LEFT_BIT);
  turn_right = has(bits, TURN_RIGHT_BIT);
  strafe_left = has(bits, STRAFE_LEFT_BIT);
  strafe_right = has(bits, STRAFE_RIGHT_BIT);
  jumping = has(bits, JUMPING_BIT);
  // hit_ground has no bit, so unpacking clears it rather than leaving an old value.
  hit_ground = false;
}

// Left and right mean the turn flags here; strafing has its own indices. The pointer leads into
// this object, and an unknown index gives null, which callers must test.
bool* MovementFlags::direction_flag(int32_t index) {
  switch (index) {
    case MOVING_FORWARD:
      return &forward;
    case MOVING_BACKWARD:
      return &backpedal;
    case MOVING_LEFT:
      return &turn_left;
    case MOVING_RIGHT:
      return &turn_right;
    case MOVING_STRAFE_LEFT:
      return &strafe_left;
    case MOVING_STRAFE_RIGHT:
      return &strafe_right;
    default:
      return nullptr;
  }
}
