#pragma once

#include "core_engine/misc/config/engine_global_vars.h"

// The client's configuration registry: the engine's variables, then every
// variable of the client application with its default, in one fixed order
// (cl_, sv_, ui_, env_, net_, snd_, res_, dbg_, dev_, az_filter, vg_,
// controls_). The key bindings and the render-window switches form version
// group 1, so a file written before that group existed gets their defaults
// back. cl_user_password is never written to the file and never shown in a
// record dump.
class ClientGlobalVars : public EngineGlobalVars {
 public:
  // The day's length in the hours env_time_of_day counts: the default of
  // env_time_max_hours, and what the server's time of day is reduced by.
  static constexpr float kHoursPerDay = 24.0f;

  // Registers every variable with its default value.
  ClientGlobalVars();

  void register_vars(bool set_values) override;

  // Fields that follow their variables (the engine level's own fields
  // follow the client's variables bound to them).
  int cl_mouse_sensitivity = 0;
  int vg_terrain_clipmaps = 0;
  int vg_editor_render_window = 0;
  int vg_in_game_render_window = 0;
  int dbg_debug_positions = 0;
  int dbg_terrain_manager = 0;
  int controls_invert_mouse_buttons = 0;
  int controls_invert_mouse_y_axis = 0;
  float vg_camera_objects_far_plane = 0.0f;
  float vg_grid_distance_factor = 0.0f;

 private:
  void register_body(int which, bool set_values);
};
