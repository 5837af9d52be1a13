/*
 * Registers the engine's video and rendering variables on top of those of the base level. One list
 * of names, defaults and fields serves two passes: the DEFAULT_VAR pass writes the current values,
 * and the VAR pass writes the defaults, binds the fields and fills them. Keeping a single list is
 * what makes a variable's starting value and its default agree.
 */
#include "core_engine/misc/config/engine_global_vars.h"

void EngineGlobalVars::register_vars(bool set_values) {
  // The base level goes first: GlobalVars::register_vars empties both records, which would wipe
  // entries made before it.
  ResourceGlobalVars::register_vars(set_values);
  // The current values go in while the defaults are still empty, so the type check in set_typed
  // has nothing to compare with. With set_values false, this level fills just its defaults and
  // fields.
  if (set_values) register_body(DEFAULT_VAR);
  register_body(VAR);
}

void EngineGlobalVars::register_body(int which) {
  // The version argument is 0 throughout this list, which keeps the names out of version_vars: a
  // default changed here does not replace a value read from an older file.
  set_int_var("vg_enable_foliage_animation", 1, which, 0, &vg_enable_foliage_animation);
  set_int_var("vg_reset_options", 1, which, 0, &vg_reset_options);
  set_int_var("vg_debug_normals", 0, which, 0, &vg_debug_normals);
  set_int_var("cl_default_font", 32210, which, 0, &cl_default_font);
  // Registering it as a string makes set_var keep the text as it is, even where it looks like a
  // number.
  set_str_var("vg_render_mode", "forward", which, 0, &vg_render_mode);
  set_int_var("vg_force_safe_mode", 0, which, 0, &vg_force_safe_mode);
  set_int_var("vg_camera_advanced", 0, which, 0, &vg_camera_advanced);
  set_int_var("vg_camera_auto_correct", 1, which, 0, &vg_camera_auto_correct);
  set_float_var("vg_animation_quality", kDefaultAnimationQuality, which, 0, &vg_animation_quality);
  set_float_var("vg_gui_scale", kDefaultGuiScale, which, 0, &vg_gui_scale);
  // This variable and the next have no field, so they are read by name through the getters.
  set_int_var("vg_shadow_quality", 2, which, 0);
  set_int_var("vg_shadow_distance", 2, which, 0);
  set_int_var("vg_force_atlas_drawsets", 0, which, 0, &vg_force_atlas_drawsets);
  set_int_var("vg_debug_normals", 0, which, 0, &vg_debug_normals);
  set_int_var("vg_video_capture_mode", 0, which, 0, &vg_video_capture_mode);
  set_int_var("vg_rendering_quality", 1, which, 0, &vg_rendering_quality);
  set_int_var("vg_enable_shadowmaps", 1, which, 0, &vg_enable_shadowmaps);
  set_int_var("vg_shadow_filtering_quality", 1, which, 0, &vg_shadow_filtering_quality);
  set_int_var("vg_enable_hw_skinning", 1, which, 0, &vg_enable_hw_skinning);
  set_float_var("vg_shadowmaps_scale_0", kDefaultShadowmapsScale[0], which, 0,
                &vg_shadowmaps_scale_0);
  set_float_var("vg_shadowmaps_scale_1", kDefaultShadowmapsScale[1], which, 0,
                &vg_shadowmaps_scale_1);
  set_float_var("vg_shadowmaps_scale_2", kDefaultShadowmapsScale[2], which, 0,
                &vg_shadowmaps_scale_2);
  set_float_var("vg_shadowmaps_scale_3", kDefaultShadowmapsScale[3], which, 0,
                &vg_shadowmaps_scale_3);
  set_float_var("vg_shadows_depth_range", kDefaultShadowsDepthRange, which, 0,
                &vg_shadows_depth_range);
  set_float_var("vg_shadows_depth_offset", kDefaultShadowsDepthOffset, which, 0,
                &vg_shadows_depth_offset);
  // The four depth biases share one constant, while the scales above take one array element each.
  set_float_var("vg_shadowmaps_depth_bias_0", kDefaultShadowmapsDepthBias, which, 0,
                &vg_shadowmaps_depth_bias_0);
  set_float_var("vg_shadowmaps_depth_bias_1", kDefaultShadowmapsDepthBias, which, 0,
                &vg_shadowmaps_depth_bias_1);
  set_float_var("vg_shadowmaps_depth_bias_2", kDefaultShadowmapsDepthBias, which, 0,
                &vg_shadowmaps_depth_bias_2);
  set_float_var("vg_shadowmaps_depth_bias_3", kDefaultShadowmapsDepthBias, which, 0,
                &vg_shadowmaps_depth_bias_3);
  set_float_var("vg_shadowmaps_depth_normal_bias_0", 0.0f, which, 0,
                &vg_shadowmaps_depth_normal_bias_0);
  set_float_var("vg_shadowmaps_depth_normal_bias_1", 0.0f, which, 0,
                &vg_shadowmaps_depth_normal_bias_1);
  set_float_var("vg_shadowmaps_depth_normal_bias_2", 0.0f, which, 0,
                &vg_shadowmaps_depth_normal_bias_2);
  set_float_var("vg_shadowmaps_depth_normal_bias_3", 0.0f, which, 0,
                &vg_shadowmaps_depth_normal_bias_3);
  set_float_var("vg_shadowmaps_practical_split_factor", kDefaultShadowmapsPracticalSplitFactor,
                which, 0, &vg_shadowmaps_practical_split_factor);
  set_float_var("vg_shadowmaps_min_cos_angle", 0.0f, which, 0, &vg_shadowmaps_min_cos_angle);
  set_float_var("vg_collision_load_radius", kDefaultCollisionLoadRadius, which, 0,
                &vg_collision_load_radius);
}
