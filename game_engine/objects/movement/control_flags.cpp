/*
 * Packs ten of the flags into an int and unpacks them through one table of member pointers, so
 * both directions share the same bit order.
 */
#include "game_engine/objects/movement/control_flags.h"

namespace {

// The packed fields in bit order, 0 to 9.
constexpr bool ControlFlags::*PACKED[] = {
    &ControlFlags::node_physics_active,
    &ControlFlags::game_physics_active,
    &ControlFlags::stick_to_ground_active,
    &ControlFlags::stick_to_slope_active,
    &ControlFlags::interpolated_movement_active,
    &ControlFlags::position_changed,
    &ControlFlags::rotation_changed,
    &ControlFlags::freeze_movement,
    &ControlFlags::freeze_rotation,
    &ControlFlags::doing_action,
};

}  // namespace

int32_t ControlFlags::to_int() const {
  int32_t bits = 0;
  for (int32_t i = 0; i < 10; ++i) {
    // Bits 0 and 2 alone, node physics and stick to ground, give 1 + 4 = 5.
    if (this->*PACKED[i]) bits |= 1 << i;
  }
  return bits;
}

void ControlFlags::from_int(int32_t bits) {
  // Bits above 9 are ignored, and the two unpacked flags keep their values.
  for (int32_t i = 0; i < 10; ++i) this->*PACKED[i] = (bits >> i) & 1;
}
