#pragma once

#include <cstdint>

// The flag index that a move's begin and end carry: the place of the flag
// among the first six fields of MovementFlags.
enum MovingDirection : int32_t {
  MOVING_FORWARD = 0,
  MOVING_BACKWARD = 1,
  MOVING_LEFT = 2,
  MOVING_RIGHT = 3,
  MOVING_STRAFE_LEFT = 4,
  MOVING_STRAFE_RIGHT = 5,
};

// What a moving object is doing. Ten one-byte flags in this order: scripts
// and the movement records see this layout.
struct MovementFlags {
  bool forward = false;
  bool backpedal = false;
  bool turn_left = false;
  bool turn_right = false;
  bool strafe_left = false;
  bool strafe_right = false;
  bool walking = false;
  bool jumping = false;
  bool hit_ground = false;
  bool stable = false;

  // The heading offset of the direction of travel; 0 for plain forward,
  // for no movement and for contradicting flags.
  float get_orientation_diff() const;

  // The eight packed flags, 0 to 255 (hit_ground and stable are not packed).
  int32_t to_int() const;
  // Sets the eight packed flags from the low bits and clears hit_ground;
  // stable stays.
  void from_int(int32_t bits);
  // The flag of a MovingDirection, or null outside 0 to 5.
  bool* direction_flag(int32_t index);
};

static_assert(sizeof(MovementFlags) == 10, "ten one-byte flags");
