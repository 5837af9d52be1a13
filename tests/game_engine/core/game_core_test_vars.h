#pragma once

#include <utility>
#include <vector>

#include "core_engine/misc/config/global_vars.h"

// The settings a game core reads as it is made, registered with the values
// the game core tests use.
inline void register_game_core_test_vars(GlobalVars& vars) {
  for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{
           {"vg_debug_normals", 0}, {"vg_camera_auto_correct", 1}, {"vg_precache_fxs", 0}}) {
    vars.set_int_var(name, value, GlobalVars::VAR);
    vars.set_int_var(name, value);
  }
  for (const auto& [name, value] :
       std::vector<std::pair<const char*, float>>{{"vg_camera_far_plane", 2000.0f},
                                                  {"vg_camera_objects_far_plane", 700.0f},
                                                  {"vg_grid_distance_factor", 1.0f}}) {
    vars.set_float_var(name, value, GlobalVars::VAR);
    vars.set_float_var(name, value);
  }
  vars.set_str_var("vg_render_mode", "deferred", GlobalVars::VAR);
  vars.set_str_var("vg_render_mode", "deferred");
}
