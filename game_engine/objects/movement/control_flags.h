#pragma once

#include <cstdint>

// How a moving object's movement is driven. Twelve one-byte flags in this
// order: scripts see this layout. Writing a field writes only the flag; the
// switches of ObjectMovement carry the further effects.
struct ControlFlags {
  bool node_physics_active = false;
  bool game_physics_active = false;
  bool stick_to_ground_active = false;
  bool stick_to_slope_active = false;
  bool gravity_active = false;
  bool interpolated_movement_active = false;
  bool position_changed = false;
  bool rotation_changed = false;
  bool freeze_movement = false;
  bool freeze_rotation = false;
  bool doing_action = false;
  bool stick_to_position_active = false;

  // The ten packed flags, 0 to 1023 (gravity_active and
  // stick_to_position_active are not packed).
  int32_t to_int() const;
  // Plain writes of the ten packed flags from the low bits.
  void from_int(int32_t bits);
};

static_assert(sizeof(ControlFlags) == 12, "twelve one-byte flags");
