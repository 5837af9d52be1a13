/*
 * Sets up and copies draw parameters. The copy constructor and the assignment operator both go
 * through assign(), so a new field must be added there to be carried over.
 */
#include "core_engine/graphics/engine3d/renderer/material_state.h"

MaterialState::MaterialState() {
  texture_matrix.load_identity();
}

MaterialState::MaterialState(const MaterialState& other) : IManagedObject() {
  assign(other);
}

void MaterialState::assign(const MaterialState& other) {
  // Self-assignment has to leave early, or it would reset copy_counter to 0.
  if (this == &other) return;
  texture_matrix = other.texture_matrix;
  switches = other.switches;
  render_value = other.render_value;
  transparent = other.transparent;
  flag_after_transparent = other.flag_after_transparent;
  color_enabled = other.color_enabled;
  alpha_enabled = other.alpha_enabled;
  color = other.color;
  alpha = other.alpha;
  texture_matrix_enabled = other.texture_matrix_enabled;
  texture_matrix_stage = other.texture_matrix_stage;
  secondary_color_enabled = other.secondary_color_enabled;
  secondary_color = other.secondary_color;
  last_switch = other.last_switch;
  copy_counter = 0;
  tail_flags = other.tail_flags;
  shared_object = other.shared_object;
}
