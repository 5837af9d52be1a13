/*
 * Holds the engine level's defaults and the plain fields that mirror its variables, so that code
 * can read a setting without a lookup by name. The fields start at zero, are filled by the VAR
 * pass of register_vars, and then follow changes through the signal handlers that the registry
 * connects to them. Their addresses are kept in those handlers, so they have to stay valid as long
 * as the registry can still notify.
 */
#pragma once

#include <string>

#include "core_engine/misc/config/resource_global_vars.h"

// The registry level of the engine: video and rendering settings. Some
// fields are bound to variables that the client application's own level
// registers; they stay zero until it has.
class EngineGlobalVars : public ResourceGlobalVars {
 public:
  // Defaults the client must repeat for its own variables:
  // vg_grid_distance_factor equals vg_gui_scale, vg_camera_objects_far_plane
  // equals vg_shadows_depth_offset.
  static constexpr float kDefaultGuiScale = 1.0f;
  static constexpr float kDefaultShadowsDepthOffset = 500.0f;
  // A percentage, as the options reset writes it.
  static constexpr float kDefaultAnimationQuality = 100.0f;
  // Element N is the default of vg_shadowmaps_scale_N.
  static constexpr float kDefaultShadowmapsScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static constexpr float kDefaultShadowsDepthRange = 1000.0f;
  // Registered for all four vg_shadowmaps_depth_bias variables.
  static constexpr float kDefaultShadowmapsDepthBias = 0.0005f;
  static constexpr float kDefaultShadowmapsPracticalSplitFactor = 0.75f;
  static constexpr float kDefaultCollisionLoadRadius = 100.0f;

  // Virtual calls made in a base constructor do not reach this class's override, so the fields
  // below are still zero until register_vars is called on the built object.
  EngineGlobalVars() = default;

  void register_vars(bool set_values) override;

  // The type of a field must match the setter that registers it: a handler leaves the field alone
  // when the record holds another type.
  int cl_default_font = 0;
  int vg_video_capture_mode = 0;
  std::string vg_render_mode;
  float vg_gui_scale = 0.0f;
  int vg_camera_auto_correct = 0;
  int vg_camera_advanced = 0;
  float vg_animation_quality = 0.0f;
  int vg_force_safe_mode = 0;
  int vg_shadow_filtering_quality = 0;
  int vg_rendering_quality = 0;
  int vg_enable_shadowmaps = 0;
  int vg_enable_hw_skinning = 0;
  // register_body binds neither this field nor the next.
  int vg_impostors_enabled = 0;
  int vg_hide_mapobjects = 0;
  int vg_force_atlas_drawsets = 0;
  int vg_debug_normals = 0;
  int vg_enable_foliage_animation = 0;
  int dbg_render_paths = 0;
  int vg_lod_distance = 0;
  int vg_terrain_distance = 0;
  int vg_hide_sky = 0;
  float vg_pfx_lod_fade_range = 0.0f;
  float vg_shadowmaps_depth_bias_0 = 0.0f;
  float vg_shadowmaps_depth_bias_1 = 0.0f;
  float vg_shadowmaps_depth_bias_2 = 0.0f;
  float vg_shadowmaps_depth_bias_3 = 0.0f;
  float vg_shadowmaps_depth_normal_bias_0 = 0.0f;
  float vg_shadowmaps_depth_normal_bias_1 = 0.0f;
  float vg_shadowmaps_depth_normal_bias_2 = 0.0f;
  float vg_shadowmaps_depth_normal_bias_3 = 0.0f;
  float vg_terrain_shadow_bias_0 = 0.0f;
  float vg_terrain_shadow_bias_1 = 0.0f;
  float vg_terrain_shadow_bias_2 = 0.0f;
  float vg_terrain_shadow_bias_3 = 0.0f;
  float vg_terrain_generate_shadow_bias = 0.0f;
  float env_time_of_day = 0.0f;
  float cl_bip_scale = 0.0f;
  float vg_shadowmaps_scale_0 = 0.0f;
  float vg_shadowmaps_scale_1 = 0.0f;
  float vg_shadowmaps_scale_2 = 0.0f;
  float vg_shadowmaps_scale_3 = 0.0f;
  float vg_shadows_depth_range = 0.0f;
  float vg_shadows_depth_offset = 0.0f;
  float vg_shadowmaps_practical_split_factor = 0.0f;
  float vg_shadowmaps_min_cos_angle = 0.0f;
  int vg_show_collision_volumes = 0;
  int vg_show_visibility_volumes = 0;
  int vg_show_selection_volumes = 0;
  int vg_show_influence_volumes = 0;
  int vg_show_normals = 0;
  float vg_collision_load_radius = 0.0f;
  int vg_reset_options = 0;
  int vg_hide_terrain = 0;

 private:
  // which picks the pass: DEFAULT_VAR for the current values, VAR for the defaults and fields.
  void register_body(int which);
};
