/*
 * Registers the client's configuration variables, on top of the engine's, with their default
 * values. One constant table holds a row per registration, and the constructor starts the walk
 * over it: register_vars lets the engine class register first, then runs register_body over the
 * table once or twice, and the kind of each row picks the setter that receives it. Some rows also
 * hand over the address of a member of this object along with the name. Row order is call order,
 * which decides where the sound variables come in and which call is the last for a name that
 * stands in the table twice.
 */
#include "game_engine/core/client_global_vars.h"

#include <cstdint>

#include "core_engine/audio/sound_variables.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace {
// Must be spelled exactly like the name in the password's table row. register_vars uses this
// constant, not the row, to hide the variable and to mark it as secret, so renaming one without
// the other would leave the renamed variable in the open while the protection goes to a name
// nobody registers here.
const char* const kPassword = "cl_user_password";

// Decides which setter a row goes to, and so which of its value members is read: int_value for
// kInt, float_value for kFloat, text for kText. kSound reads none of them; it marks the place in
// the table where the snd_ variables are registered by a call of their own. A new enumerator needs
// a case in register_body, whose switch has no default: without one its rows would be passed over
// silently.
enum class Kind : uint8_t { kInt, kFloat, kText, kSound };

// One row of the table. The rows are filled by position, so the order of the members here must
// match the order of the values there. The compiler catches only some mix-ups: int_value and
// version are both int, so a row such as sv_game_server_tcp_port with the two swapped would still
// compile, and would register a default of 0 with version 48000 instead of a default of 48000 with
// version 0.
struct Registration {
  // Null only in the kSound row, which is why that row must never reach one of the setters. Names
  // need not be unique: the same name may appear in a later row, and then both rows are handed
  // over, in table order.
  const char* name;
  Kind kind;
  // Read for kInt rows alone; rows of the other kinds hold 0 here as filler. The row of vg_fov,
  // for example, has 0 here and 45.0f in the next member, and registers 45, because its kind is
  // kFloat.
  int int_value;
  // Read for kFloat rows alone. There a 0.0f is a real default, as for az_filter, and not a sign
  // that the value is absent. In a kInt row a number put here by mistake would be ignored, and the
  // variable would register with whatever int_value holds.
  float float_value;
  // Read for kText rows alone and null in the others. It goes to set_str_var unchecked, so a text
  // row must point to a string even when the variable starts out empty: cl_play has "" here, not
  // null. The rows point to string literals, so nothing has to be freed and the pointers stay
  // valid for the whole run.
  const char* text;
  // 0: no group; 1: the key-binding group.
  int version;
  // A pointer to a member, not an address: the table is constant and shared, and knows no object,
  // so register_body applies the pointer to `this` to get the real location. A pointer to a member
  // of EngineGlobalVars converts implicitly to this type, which lets a row bind an inherited field
  // such as vg_lod_distance as well as one of the client's own, such as dbg_terrain_manager. Null
  // when the row binds no member.
  int ClientGlobalVars::*int_field;
  // The float counterpart, with the same conversion from the engine class, as for
  // vg_pfx_lod_fade_range. A row sets at most one of the two pointers, the one that fits its kind.
  // register_body does not look at the other, so a float member given in a kInt row would compile
  // and simply stay unbound.
  float ClientGlobalVars::*float_field;
};

// Every client variable in registration order. The float defaults and the
// host names are this deployment's: every server runs on the local machine.
const Registration kRegistrations[] = {
    // Client
    {"cl_user_name", Kind::kText, 0, 0.0f, "orvane", 0, nullptr, nullptr},
    {"cl_user_password", Kind::kText, 0, 0.0f, "", 0, nullptr, nullptr},
    {"cl_wallpaper", Kind::kText, 0, 0.0f, "desktop_eng3d.png", 0, nullptr, nullptr},
    {"cl_terrain_load_radius", Kind::kInt, 3, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_enable_chat_log", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_referer", Kind::kText, 0, 0.0f, "orv", 0, nullptr, nullptr},
    {"cl_play", Kind::kText, 0, 0.0f, "", 0, nullptr, nullptr},
    {"cl_record", Kind::kText, 0, 0.0f, "", 0, nullptr, nullptr},
    {"cl_benchmark", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_enable_point_and_click", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_right_click_interact", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_third_person_camera_offset", Kind::kFloat, 0, 1.5f, nullptr, 0, nullptr, nullptr},
    {"cl_show_area_of_effect", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_show_tips", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_combat_log_small", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_combat_log_colored_names", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_combat_log_power_level", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_combat_log_constant_damage", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_language", Kind::kText, 0, 0.0f, "spa", 0, nullptr, nullptr},
    {"cl_invert_selection_priority", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_update_all_resources", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_mouse_sensitivity", Kind::kInt, 5, 0.0f, nullptr, 0,
     &ClientGlobalVars::cl_mouse_sensitivity, nullptr},
    {"cl_show_hidden_armors", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_show_costumes", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_crafting_show_min_level", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_show_subclass_on_players", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_hide_clan_rank", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_disable_terrain_loading", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_cpu_idle_time", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_show_loading_screen", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_show_resource_loading", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_sdb_path", Kind::kText, 0, 0.0f, ".", 0, nullptr, nullptr},
    {"cl_tweakbar", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"cl_bip_scale", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, &EngineGlobalVars::cl_bip_scale},
    // Servers
    {"sv_editor_host", Kind::kText, 0, 0.0f, "127.0.0.1", 0, nullptr, nullptr},
    {"sv_editor_port", Kind::kInt, 54325, 0.0f, nullptr, 0, nullptr, nullptr},
    {"sv_retriever_host", Kind::kText, 0, 0.0f, "127.0.0.1", 0, nullptr, nullptr},
    {"sv_game_server_tcp_port", Kind::kInt, 48000, 0.0f, nullptr, 0, nullptr, nullptr},
    {"sv_game_server_host", Kind::kText, 0, 0.0f, "127.0.0.1", 0, nullptr, nullptr},
    // Interface
    {"ui_bar_caption_enabled", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"ui_active_quest_enabled", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"ui_close_spellbook_when_cast", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    // Environment
    {"env_time_scale", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"env_time_of_day", Kind::kFloat, 0, 12.0f, nullptr, 0, nullptr,
     &EngineGlobalVars::env_time_of_day},
    {"env_time_max_hours", Kind::kFloat, 0, ClientGlobalVars::kHoursPerDay, nullptr, 0, nullptr,
     nullptr},
    {"env_weather", Kind::kText, 0, 0.0f, "clear", 0, nullptr, nullptr},
    {"env_current_zone", Kind::kText, 0, 0.0f, "", 0, nullptr, nullptr},
    // Network
    {"net_http_proxy_server", Kind::kText, 0, 0.0f, "", 0, nullptr, nullptr},
    {"net_http_proxy_port", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"net_fake_lag", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"net_udp_test_timeout", Kind::kInt, 15000, 0.0f, nullptr, 0, nullptr, nullptr},
    // snd_: register_sound_variables, at this place.
    {nullptr, Kind::kSound, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    // Resources
    {"res_cache_enabled", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"res_cache_size", Kind::kInt, 64, 0.0f, nullptr, 0, nullptr, nullptr},
    {"res_cache_compressed", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"res_database", Kind::kText, 0, 0.0f, "live", 0, nullptr, nullptr},
    {"res_http_server", Kind::kText, 0, 0.0f, "127.0.0.1", 0, nullptr, nullptr},
    {"res_disk_retriever", Kind::kText, 0, 0.0f, "sdb", 0, nullptr, nullptr},
    {"res_store_compressed", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    // Debugging
    {"dbg_resource_manager_output", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_mapobjects", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_action_system", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_central_timer", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_animation", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_gui_logger", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_shaders", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_renderlist", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_draw_to_render_lists", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_entity_system", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_lua_call_debug", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_render_paths", Kind::kInt, 0, 0.0f, nullptr, 0, &EngineGlobalVars::dbg_render_paths,
     nullptr},
    {"dbg_ignore_server_time", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_keyboard_hook", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_enable_cycle_debuggers", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_debug_positions", Kind::kInt, 0, 0.0f, nullptr, 0, &ClientGlobalVars::dbg_debug_positions,
     nullptr},
    {"dbg_debug_movement_events", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_textures", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_ground_meshes", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_dynamic_physics", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_msg_max_time", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_fx_system", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_disable_picking", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"dbg_terrain_manager", Kind::kInt, 0, 0.0f, nullptr, 0, &ClientGlobalVars::dbg_terrain_manager,
     nullptr},
    // Development
    {"dev_lua_entity_debug_mode", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    // Other
    {"az_filter", Kind::kFloat, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    // Video and graphics
    {"vg_renderizer", Kind::kText, 0, 0.0f, "opengl", 0, nullptr, nullptr},
    {"vg_edit_render_mode", Kind::kText, 0, 0.0f, "basic", 0, nullptr, nullptr},
    {"vg_render_path", Kind::kText, 0, 0.0f, "default", 0, nullptr, nullptr},
    {"vg_camera_far_plane", Kind::kFloat, 0, 1000.0f, nullptr, 0, nullptr, nullptr},
    {"vg_camera_objects_far_plane", Kind::kFloat, 0, EngineGlobalVars::kDefaultShadowsDepthOffset,
     nullptr, 0, nullptr, &ClientGlobalVars::vg_camera_objects_far_plane},
    {"vg_grid_distance_factor", Kind::kFloat, 0, EngineGlobalVars::kDefaultGuiScale, nullptr, 0,
     nullptr, &ClientGlobalVars::vg_grid_distance_factor},
    {"vg_cluster_object_enabled", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_cluster_object_factor", Kind::kInt, 100, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_pfx_lod_distance", Kind::kFloat, 0, 100.0f, nullptr, 0, nullptr, nullptr},
    {"vg_pfx_lod_fade_range", Kind::kFloat, 0, 20.0f, nullptr, 0, nullptr,
     &EngineGlobalVars::vg_pfx_lod_fade_range},
    {"vg_enable_hw_instancing", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_terrain_texture_quality", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_terrain_distance", Kind::kInt, 5, 0.0f, nullptr, 0, &EngineGlobalVars::vg_terrain_distance,
     nullptr},
    {"vg_terrain_bloom_factor", Kind::kFloat, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_terrain_specular_power", Kind::kFloat, 0, 16.0f, nullptr, 0, nullptr, nullptr},
    {"vg_terrain_specular_factor", Kind::kFloat, 0, 0.5f, nullptr, 0, nullptr, nullptr},
    {"vg_terrain_shadow_bias_0", Kind::kFloat, 0, 0.0005f, nullptr, 0, nullptr,
     &EngineGlobalVars::vg_terrain_shadow_bias_0},
    {"vg_terrain_shadow_bias_1", Kind::kFloat, 0, 0.0005f, nullptr, 0, nullptr,
     &EngineGlobalVars::vg_terrain_shadow_bias_1},
    {"vg_terrain_shadow_bias_2", Kind::kFloat, 0, 0.0005f, nullptr, 0, nullptr,
     &EngineGlobalVars::vg_terrain_shadow_bias_2},
    {"vg_terrain_shadow_bias_3", Kind::kFloat, 0, 0.0005f, nullptr, 0, nullptr,
     &EngineGlobalVars::vg_terrain_shadow_bias_3},
    {"vg_terrain_generate_shadow_bias", Kind::kFloat, 0, 0.001f, nullptr, 0, nullptr,
     &EngineGlobalVars::vg_terrain_generate_shadow_bias},
    {"vg_skin_depth_bias", Kind::kFloat, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_screen_width", Kind::kInt, 1024, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_screen_height", Kind::kInt, 768, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_screen_bpp", Kind::kInt, 32, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_fullscreen_mode", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_pmesh_mode", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_wireframe_mode", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_gui_wireframe_mode", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_show_visibility_volumes", Kind::kInt, 0, 0.0f, nullptr, 0,
     &EngineGlobalVars::vg_show_visibility_volumes, nullptr},
    {"vg_show_influence_volumes", Kind::kInt, 0, 0.0f, nullptr, 0,
     &EngineGlobalVars::vg_show_influence_volumes, nullptr},
    {"vg_show_collision_volumes", Kind::kInt, 0, 0.0f, nullptr, 0,
     &EngineGlobalVars::vg_show_collision_volumes, nullptr},
    {"vg_show_selection_volumes", Kind::kInt, 0, 0.0f, nullptr, 0,
     &EngineGlobalVars::vg_show_selection_volumes, nullptr},
    {"vg_show_normals", Kind::kInt, 0, 0.0f, nullptr, 0, &EngineGlobalVars::vg_show_normals,
     nullptr},
    {"vg_show_region_borders", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_show_subregion_borders", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_show_dynamic_mapobjects", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_animated_textures", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_dev_mode", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_post_process_quality", Kind::kInt, 2, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_lighting_mode", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_bloom", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_color_correction", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_fxaa", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_ssao", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_ssao_intensity", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_ssao_range_check", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_skydome_bloom", Kind::kFloat, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_skydome_global_bloom", Kind::kFloat, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_post_process_bloom_power", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_post_process_bloom_luminance_threshold", Kind::kFloat, 0, 0.8f, nullptr, 0, nullptr,
     nullptr},
    {"vg_post_process_bloom_luminance_threshold_range", Kind::kFloat, 0, 0.2f, nullptr, 0, nullptr,
     nullptr},
    {"vg_post_process_bloom_scale_up_factor", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_post_process_bloom_add_smooth_factor", Kind::kFloat, 0, 0.5f, nullptr, 0, nullptr,
     nullptr},
    {"vg_post_process_bloom_intensity_factor", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_post_process_bloom_intensity_factor_add_smooth", Kind::kFloat, 0, 0.5f, nullptr, 0,
     nullptr, nullptr},
    {"vg_tone_mapping_middle_grey", Kind::kFloat, 0, 0.18f, nullptr, 0, nullptr, nullptr},
    {"vg_tone_mapping_adaptation_speed", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_tone_mapping_min_exposure", Kind::kFloat, 0, 0.5f, nullptr, 0, nullptr, nullptr},
    {"vg_tone_mapping_max_exposure", Kind::kFloat, 0, 2.0f, nullptr, 0, nullptr, nullptr},
    {"vg_water_depth_range", Kind::kFloat, 0, 10.0f, nullptr, 0, nullptr, nullptr},
    {"vg_godray_exposure", Kind::kFloat, 0, 0.3f, nullptr, 0, nullptr, nullptr},
    {"vg_godray_decay", Kind::kFloat, 0, 0.95f, nullptr, 0, nullptr, nullptr},
    {"vg_godray_weight", Kind::kFloat, 0, 0.6f, nullptr, 0, nullptr, nullptr},
    {"vg_godray_density", Kind::kFloat, 0, 0.8f, nullptr, 0, nullptr, nullptr},
    {"vg_godray_distance_factor", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_trail_use_bezier", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_trail", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_beams", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_object_body_distance_lod_1", Kind::kFloat, 0, 30.0f, nullptr, 0, nullptr, nullptr},
    {"vg_object_body_distance_lod_2", Kind::kFloat, 0, 60.0f, nullptr, 0, nullptr, nullptr},
    {"vg_object_body_distance_lod_3", Kind::kFloat, 0, 120.0f, nullptr, 0, nullptr, nullptr},
    {"vg_object_body_distance_lod_4", Kind::kFloat, 0, 240.0f, nullptr, 0, nullptr, nullptr},
    {"vg_map_object_lod_1", Kind::kFloat, 0, 50.0f, nullptr, 0, nullptr, nullptr},
    {"vg_map_object_lod_2", Kind::kFloat, 0, 100.0f, nullptr, 0, nullptr, nullptr},
    {"vg_map_object_lod_3", Kind::kFloat, 0, 200.0f, nullptr, 0, nullptr, nullptr},
    {"vg_map_object_lod_4", Kind::kFloat, 0, 400.0f, nullptr, 0, nullptr, nullptr},
    {"vg_character_lod", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_texture_lod", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_lod_distance", Kind::kInt, 20, 0.0f, nullptr, 0, &EngineGlobalVars::vg_lod_distance,
     nullptr},
    {"vg_texture_lod_bias", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_water_lod", Kind::kInt, 2, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_camera_speed", Kind::kFloat, 0, 10.0f, nullptr, 0, nullptr, nullptr},
    {"vg_fly_camera_collision", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_camera_x_rotation", Kind::kFloat, 0, 20.0f, nullptr, 0, nullptr, nullptr},
    {"vg_precache_fxs", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_fov", Kind::kFloat, 0, 45.0f, nullptr, 0, nullptr, nullptr},
    {"vg_gamma", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_anisotropic_filter", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_antialiasing", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_transparency_antialias", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_trilinear_filtering", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_use_occlusion_query", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_fog_start_scale", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_fog_end_scale", Kind::kFloat, 0, 1.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_fog", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_weather_fx", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_particle_fx", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_mesh_fx", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_enable_composite_fx", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_screenshot_format", Kind::kText, 0, 0.0f, "jpg", 0, nullptr, nullptr},
    {"vg_screenshot_quality", Kind::kInt, 100, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_screenshot_autotag", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_gui_skin", Kind::kText, 0, 0.0f, "orvane_default", 0, nullptr, nullptr},
    {"vg_terrain_cast_shadows", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_terrain_clipmaps", Kind::kInt, 1, 0.0f, nullptr, 0, &ClientGlobalVars::vg_terrain_clipmaps,
     nullptr},
    {"vg_vertical_sync", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_hide_terrain", Kind::kInt, 0, 0.0f, nullptr, 0, &EngineGlobalVars::vg_hide_terrain,
     nullptr},
    {"vg_hide_sky", Kind::kInt, 0, 0.0f, nullptr, 0, &EngineGlobalVars::vg_hide_sky, nullptr},
    {"vg_hide_static_mesh", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_hide_mapobjects", Kind::kInt, 0, 0.0f, nullptr, 0, &EngineGlobalVars::vg_hide_mapobjects,
     nullptr},
    {"vg_hide_widgetnode", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_impostors_force", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_impostors_enabled", Kind::kInt, 0, 0.0f, nullptr, 0,
     &EngineGlobalVars::vg_impostors_enabled, nullptr},
    {"vg_physics_quality", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_max_current_shader_model", Kind::kInt, 4, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_preload_shaders", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_cache_shaders", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_use_deferred_shading", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_gl_validate_shaders", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_gl_debug_shaders", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_gl_worker_thread", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_gl_uncompress_textures", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_gl_shader_dir", Kind::kText, 0, 0.0f, "shaders/glsl", 0, nullptr, nullptr},
    {"vg_d3d9_dont_use_fxo_shaders", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_d3d9_force_sm2_shaders", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_d3d9_force_multithreaded_device", Kind::kInt, 1, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_d3d9_enable_triple_buffer", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_d3d9_enable_fullscreen_flip", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_d3d9_disable_d3d9ex", Kind::kInt, 0, 0.0f, nullptr, 0, nullptr, nullptr},
    {"vg_editor_render_window", Kind::kInt, 0, 0.0f, nullptr, 1,
     &ClientGlobalVars::vg_editor_render_window, nullptr},
    {"vg_in_game_render_window", Kind::kInt, 0, 0.0f, nullptr, 1,
     &ClientGlobalVars::vg_in_game_render_window, nullptr},
    {"vg_predefined_video_options_level", Kind::kInt, 5, 0.0f, nullptr, 0, nullptr, nullptr},
    // Key bindings
    {"controls_forward", Kind::kText, 0, 0.0f, "KEY_w", 1, nullptr, nullptr},
    {"controls_backpedal", Kind::kText, 0, 0.0f, "KEY_s", 1, nullptr, nullptr},
    {"controls_turn_left", Kind::kText, 0, 0.0f, "KEY_q", 1, nullptr, nullptr},
    {"controls_turn_right", Kind::kText, 0, 0.0f, "KEY_e", 1, nullptr, nullptr},
    {"controls_strafe_left", Kind::kText, 0, 0.0f, "KEY_a", 1, nullptr, nullptr},
    {"controls_strafe_right", Kind::kText, 0, 0.0f, "KEY_d", 1, nullptr, nullptr},
    {"controls_jump", Kind::kText, 0, 0.0f, "KEY_SPACE", 1, nullptr, nullptr},
    {"controls_toggle_heads_gui", Kind::kText, 0, 0.0f, "KEY_v", 1, nullptr, nullptr},
    {"controls_auto_run", Kind::kText, 0, 0.0f, "KEY_f", 1, nullptr, nullptr},
    {"controls_walk", Kind::kText, 0, 0.0f, "KEY_z", 1, nullptr, nullptr},
    {"controls_sit", Kind::kText, 0, 0.0f, "KEY_r", 1, nullptr, nullptr},
    {"controls_combat_switch_mode", Kind::kText, 0, 0.0f, "KEY_LCTRL", 1, nullptr, nullptr},
    {"controls_hide_hud", Kind::kText, 0, 0.0f, "KEY_TAB", 1, nullptr, nullptr},
    {"controls_invert_mouse_buttons", Kind::kInt, 0, 0.0f, nullptr, 1,
     &ClientGlobalVars::controls_invert_mouse_buttons, nullptr},
    {"controls_invert_mouse_y_axis", Kind::kInt, 0, 0.0f, nullptr, 1,
     &ClientGlobalVars::controls_invert_mouse_y_axis, nullptr},
    {"controls_how_to_play", Kind::kText, 0, 0.0f, "KEY_h", 0, nullptr, nullptr},
    {"controls_power_book", Kind::kText, 0, 0.0f, "KEY_b", 0, nullptr, nullptr},
    {"controls_character", Kind::kText, 0, 0.0f, "KEY_c", 0, nullptr, nullptr},
    {"controls_inventory", Kind::kText, 0, 0.0f, "KEY_i", 0, nullptr, nullptr},
    {"controls_actions", Kind::kText, 0, 0.0f, "KEY_n", 0, nullptr, nullptr},
    {"controls_community", Kind::kText, 0, 0.0f, "KEY_p", 0, nullptr, nullptr},
    {"controls_quests", Kind::kText, 0, 0.0f, "KEY_u", 0, nullptr, nullptr},
    {"controls_premium_items", Kind::kText, 0, 0.0f, "KEY_x", 0, nullptr, nullptr},
    {"controls_achievements", Kind::kText, 0, 0.0f, "KEY_k", 0, nullptr, nullptr},
    {"controls_combat_log", Kind::kText, 0, 0.0f, "KEY_l", 0, nullptr, nullptr},
    {"controls_chat", Kind::kText, 0, 0.0f, "KEY_t", 0, nullptr, nullptr},
    {"controls_world_map", Kind::kText, 0, 0.0f, "KEY_m", 0, nullptr, nullptr},
    {"controls_options", Kind::kText, 0, 0.0f, "KEY_o", 0, nullptr, nullptr},
    {"controls_quickbar_1", Kind::kText, 0, 0.0f, "KEY_1", 0, nullptr, nullptr},
    {"controls_quickbar_2", Kind::kText, 0, 0.0f, "KEY_2", 0, nullptr, nullptr},
    {"controls_quickbar_3", Kind::kText, 0, 0.0f, "KEY_3", 0, nullptr, nullptr},
    {"controls_quickbar_4", Kind::kText, 0, 0.0f, "KEY_4", 0, nullptr, nullptr},
    {"controls_quickbar_5", Kind::kText, 0, 0.0f, "KEY_5", 0, nullptr, nullptr},
    {"controls_quickbar_6", Kind::kText, 0, 0.0f, "KEY_6", 0, nullptr, nullptr},
    {"controls_quickbar_7", Kind::kText, 0, 0.0f, "KEY_7", 0, nullptr, nullptr},
    {"controls_quickbar_8", Kind::kText, 0, 0.0f, "KEY_8", 0, nullptr, nullptr},
    {"controls_quickbar_9", Kind::kText, 0, 0.0f, "KEY_9", 0, nullptr, nullptr},
    {"controls_quickbar_10", Kind::kText, 0, 0.0f, "KEY_0", 0, nullptr, nullptr},
    {"controls_quickbar_11", Kind::kText, 0, 0.0f, "KEY_11", 0, nullptr, nullptr},
    {"controls_quickbar_12", Kind::kText, 0, 0.0f, "KEY_12", 0, nullptr, nullptr},
    {"controls_crafting", Kind::kText, 0, 0.0f, "KEY_j", 0, nullptr, nullptr},
    // Again outside the key-binding group: it stays in it.
    {"controls_toggle_heads_gui", Kind::kText, 0, 0.0f, "KEY_v", 0, nullptr, nullptr},
};
}  // namespace

// The base class and the members of this class are built before the body runs. The addresses
// register_body takes are therefore those of live members, and no default initialiser can run
// later and overwrite a value written to them. Registering any earlier, for instance from a member
// initialiser, would lose that guarantee for the members declared after it.
ClientGlobalVars::ClientGlobalVars() {
  // Passes true, so a new object gets both passes over the table. During construction this call
  // runs the version of this class even when the object is the base part of a further derived one;
  // such a class has to register its own variables in its own constructor.
  register_vars(true);
}

// `set_values` chooses between two passes over the table and one. With true, vg_screen_width is
// handed over twice, as 1024 with DEFAULT_VAR and then as 1024 with VAR; with false, only the VAR
// call is made. The flag does not hold back the table's values: register_body gives them to the
// setters in both cases, and the flag itself travels on only to the engine's registration and to
// the sound variables. Calling this again repeats the registrations, so values changed in between
// meet the table's values again.
void ClientGlobalVars::register_vars(bool set_values) {
  // The engine's variables go first, so for a name that both classes register the client's row is
  // the later call. The table also binds members that belong to the engine class, cl_bip_scale and
  // env_time_of_day among them; keep this order when adding such a row, so that the client's
  // default is the one handed over last.
  EngineGlobalVars::register_vars(set_values);
  // Runs before the VAR pass, so that each row except the sound one has been handed over as a
  // default before the first VAR call is made. Both passes read the same table, so a default and
  // its starting value cannot drift apart: changing a number in one row changes both.
  if (set_values) register_body(DEFAULT_VAR, set_values);
  // Runs whatever `set_values` says. The sound variables depend on it, since register_body skips
  // them in the DEFAULT_VAR pass; putting this call under the condition above would leave
  // register_vars(false) without any snd_ registration from the table, and without the client's
  // other rows too.
  register_body(VAR, set_values);
  // The password never reaches the file or a dump of the values.
  if (!is_file_hidden_var(kPassword)) file_hide_var(kPassword);
  // Stands outside the condition above, so it is repeated on each call of register_vars. It is
  // needed besides the hiding: that concerns the variable in this registry, while this call is
  // made on the DynamicDataStruct class and takes only the name, so it is not tied to this object
  // or to the password's current value.
  DynamicDataStruct::mark_secret_name(kPassword);
}

// Hands the whole table to the setters once. `which` is passed through unchanged to the setters
// and is looked at here only for the sound row. Nothing is collected or returned, and no row
// depends on the result of an earlier one, so a new variable needs just a new row, with a kind
// that matches the member its default is in. `set_values` has no influence on the int, float and
// text rows.
void ClientGlobalVars::register_body(int which, bool set_values) {
  // Walks in table order, which is visible for controls_toggle_heads_gui: each pass hands it over
  // first with version 1 and, in the last row, again with version 0. Both rows carry "KEY_v". A
  // new default for that key has to go into both, because otherwise the last row would follow the
  // first with the old text. The row is taken by reference, so nothing is copied.
  for (const Registration& r : kRegistrations) {
    // The kind is the only thing that tells a real value from filler, so it is tested before any
    // value member is touched. Testing the values instead would not work: a 0 or 0.0f can be a
    // genuine default, as in cl_benchmark or vg_skin_depth_bias.
    switch (r.kind) {
      case Kind::kInt:
        // For cl_mouse_sensitivity this passes 5, version 0 and the address of that member in this
        // object; for cl_terrain_load_radius it passes 3, version 0 and null. The test of
        // int_field is required, because applying a null member pointer to an object is undefined
        // behaviour and would not give a null address. The parentheses are needed as well: they
        // make the & apply to the selected member and not to `this`.
        set_int_var(r.name, r.int_value, which, r.version,
                    r.int_field ? &(this->*r.int_field) : nullptr);
        break;
      case Kind::kFloat:
        // Works like the int case with the float members: vg_pfx_lod_fade_range goes out as 20.0f
        // with the address of its field, vg_fov as 45.0f with null. The literals in the table are
        // floats already, so no conversion or rounding happens between the row and this call.
        set_float_var(r.name, r.float_value, which, r.version,
                      r.float_field ? &(this->*r.float_field) : nullptr);
        break;
      case Kind::kText:
        // Takes no address, so text variables cannot be bound to a member through the table; a
        // pointer set in a text row would have no effect. The row of controls_forward becomes the
        // call with "KEY_w" and version 1, that of controls_options the call with "KEY_o" and
        // version 0, which keeps the second one out of the key-binding group.
        set_str_var(r.name, r.text, which, r.version);
        break;
      // Reached once per pass, between net_udp_test_timeout and res_cache_enabled, but acted on
      // only in the VAR pass. One call of register_vars thus registers the sound variables exactly
      // once, for either value of `set_values`. Without the test, register_vars(true) would run
      // their registration twice. Moving the row moves the whole snd_ block within the
      // registration order.
      case Kind::kSound:
        // It makes its own two passes, in the registering one.
        if (which != DEFAULT_VAR) register_sound_variables(*this, set_values);
        break;
    }
  }
}
