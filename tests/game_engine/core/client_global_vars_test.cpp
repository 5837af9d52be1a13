/*
 * Holds the client's configuration variables to one table of names, types and defaults. The tests
 * walk that table to check what a fresh save writes, what a load sets or puts back, and what a
 * reset restores. Another test checks that plain member fields follow the variables they mirror.
 * The password gets its own treatment throughout: it can be set, loaded and reset, but it must not
 * appear in a saved file, in the list of names or, as a value, in a dump.
 */
#include "game_engine/core/client_global_vars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/misc/filereaders/config_handler.h"
#include "tests/support/temp_dir.h"

namespace {

// Decides which typed getter and setter a variable is used with, and which value field of its
// table row counts.
enum class Kind { kInt, kFloat, kText };

// One row of the table. Just the value field that fits kind is compared; the other two hold
// fillers. Thus cl_terrain_load_radius is checked as the integer 3 and vg_fov as the float 45.0. A
// default put in the wrong column would go unnoticed there, and the filler in the right column
// would be compared instead.
struct Expected {
  // The section in the config file is not stored here; GlobalVars::get_section_name derives it
  // from this name.
  const char* name;
  Kind kind;
  // Counts for kInt. The saved file must hold exactly its decimal digits.
  int int_value;
  // Counts for kFloat, and is compared with a tolerance both in memory and in the saved file.
  float float_value;
  // Counts for kText. It may be empty as a real default, as for cl_play, and is a filler in the
  // int and float rows.
  const char* text;
};

// Every client variable with its default, in registration order.
const Expected kExpected[] = {
    {"cl_user_name", Kind::kText, 0, 0.0f, "orvane"},
    {"cl_user_password", Kind::kText, 0, 0.0f, ""},
    {"cl_wallpaper", Kind::kText, 0, 0.0f, "desktop_eng3d.png"},
    {"cl_terrain_load_radius", Kind::kInt, 3, 0.0f, ""},
    {"cl_enable_chat_log", Kind::kInt, 0, 0.0f, ""},
    {"cl_referer", Kind::kText, 0, 0.0f, "orv"},
    {"cl_play", Kind::kText, 0, 0.0f, ""},
    {"cl_record", Kind::kText, 0, 0.0f, ""},
    {"cl_benchmark", Kind::kInt, 0, 0.0f, ""},
    {"cl_enable_point_and_click", Kind::kInt, 1, 0.0f, ""},
    {"cl_right_click_interact", Kind::kInt, 1, 0.0f, ""},
    {"cl_third_person_camera_offset", Kind::kFloat, 0, 1.5f, ""},
    {"cl_show_area_of_effect", Kind::kInt, 1, 0.0f, ""},
    {"cl_show_tips", Kind::kInt, 1, 0.0f, ""},
    {"cl_combat_log_small", Kind::kInt, 0, 0.0f, ""},
    {"cl_combat_log_colored_names", Kind::kInt, 1, 0.0f, ""},
    {"cl_combat_log_power_level", Kind::kInt, 0, 0.0f, ""},
    {"cl_combat_log_constant_damage", Kind::kInt, 0, 0.0f, ""},
    {"cl_language", Kind::kText, 0, 0.0f, "spa"},
    {"cl_invert_selection_priority", Kind::kInt, 0, 0.0f, ""},
    {"cl_update_all_resources", Kind::kInt, 0, 0.0f, ""},
    {"cl_mouse_sensitivity", Kind::kInt, 5, 0.0f, ""},
    {"cl_show_hidden_armors", Kind::kInt, 0, 0.0f, ""},
    {"cl_show_costumes", Kind::kInt, 1, 0.0f, ""},
    {"cl_crafting_show_min_level", Kind::kInt, 0, 0.0f, ""},
    {"cl_show_subclass_on_players", Kind::kInt, 0, 0.0f, ""},
    {"cl_hide_clan_rank", Kind::kInt, 0, 0.0f, ""},
    {"cl_disable_terrain_loading", Kind::kInt, 0, 0.0f, ""},
    {"cl_cpu_idle_time", Kind::kInt, 0, 0.0f, ""},
    {"cl_show_loading_screen", Kind::kInt, 1, 0.0f, ""},
    {"cl_show_resource_loading", Kind::kInt, 1, 0.0f, ""},
    {"cl_sdb_path", Kind::kText, 0, 0.0f, "."},
    {"cl_tweakbar", Kind::kInt, 0, 0.0f, ""},
    {"cl_bip_scale", Kind::kFloat, 0, 1.0f, ""},
    {"sv_editor_host", Kind::kText, 0, 0.0f, "127.0.0.1"},
    {"sv_editor_port", Kind::kInt, 54325, 0.0f, ""},
    {"sv_retriever_host", Kind::kText, 0, 0.0f, "127.0.0.1"},
    {"sv_game_server_tcp_port", Kind::kInt, 48000, 0.0f, ""},
    {"sv_game_server_host", Kind::kText, 0, 0.0f, "127.0.0.1"},
    {"ui_bar_caption_enabled", Kind::kInt, 1, 0.0f, ""},
    {"ui_active_quest_enabled", Kind::kInt, 1, 0.0f, ""},
    {"ui_close_spellbook_when_cast", Kind::kInt, 0, 0.0f, ""},
    {"env_time_scale", Kind::kFloat, 0, 1.0f, ""},
    {"env_time_of_day", Kind::kFloat, 0, 12.0f, ""},
    {"env_time_max_hours", Kind::kFloat, 0, 24.0f, ""},
    {"env_weather", Kind::kText, 0, 0.0f, "clear"},
    {"env_current_zone", Kind::kText, 0, 0.0f, ""},
    {"net_http_proxy_server", Kind::kText, 0, 0.0f, ""},
    {"net_http_proxy_port", Kind::kInt, 0, 0.0f, ""},
    {"net_fake_lag", Kind::kInt, 0, 0.0f, ""},
    {"net_udp_test_timeout", Kind::kInt, 15000, 0.0f, ""},
    {"snd_sound_volume", Kind::kInt, 128, 0.0f, ""},
    {"snd_music_volume", Kind::kInt, 64, 0.0f, ""},
    {"snd_music_combat_enabled", Kind::kInt, 1, 0.0f, ""},
    {"snd_buffer_size", Kind::kInt, 65536, 0.0f, ""},
    {"snd_debug", Kind::kInt, 0, 0.0f, ""},
    {"snd_max_channels", Kind::kInt, 16, 0.0f, ""},
    {"snd_output_frequency", Kind::kInt, 22050, 0.0f, ""},
    {"snd_swap_stereo", Kind::kInt, 0, 0.0f, ""},
    {"snd_safe_mode", Kind::kInt, 0, 0.0f, ""},
    {"res_cache_enabled", Kind::kInt, 0, 0.0f, ""},
    {"res_cache_size", Kind::kInt, 64, 0.0f, ""},
    {"res_cache_compressed", Kind::kInt, 0, 0.0f, ""},
    {"res_database", Kind::kText, 0, 0.0f, "live"},
    {"res_http_server", Kind::kText, 0, 0.0f, "127.0.0.1"},
    {"res_disk_retriever", Kind::kText, 0, 0.0f, "sdb"},
    {"res_store_compressed", Kind::kInt, 0, 0.0f, ""},
    {"dbg_resource_manager_output", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_mapobjects", Kind::kInt, 0, 0.0f, ""},
    {"dbg_action_system", Kind::kInt, 0, 0.0f, ""},
    {"dbg_central_timer", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_animation", Kind::kInt, 0, 0.0f, ""},
    {"dbg_gui_logger", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_shaders", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_renderlist", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_draw_to_render_lists", Kind::kInt, 0, 0.0f, ""},
    {"dbg_entity_system", Kind::kInt, 0, 0.0f, ""},
    {"dbg_lua_call_debug", Kind::kInt, 0, 0.0f, ""},
    {"dbg_render_paths", Kind::kInt, 0, 0.0f, ""},
    {"dbg_ignore_server_time", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_keyboard_hook", Kind::kInt, 0, 0.0f, ""},
    {"dbg_enable_cycle_debuggers", Kind::kInt, 0, 0.0f, ""},
    {"dbg_debug_positions", Kind::kInt, 0, 0.0f, ""},
    {"dbg_debug_movement_events", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_textures", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_ground_meshes", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_dynamic_physics", Kind::kInt, 0, 0.0f, ""},
    {"dbg_msg_max_time", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_fx_system", Kind::kInt, 0, 0.0f, ""},
    {"dbg_disable_picking", Kind::kInt, 0, 0.0f, ""},
    {"dbg_terrain_manager", Kind::kInt, 0, 0.0f, ""},
    {"dev_lua_entity_debug_mode", Kind::kInt, 0, 0.0f, ""},
    {"az_filter", Kind::kFloat, 0, 0.0f, ""},
    {"vg_renderizer", Kind::kText, 0, 0.0f, "opengl"},
    {"vg_edit_render_mode", Kind::kText, 0, 0.0f, "basic"},
    {"vg_render_path", Kind::kText, 0, 0.0f, "default"},
    {"vg_camera_far_plane", Kind::kFloat, 0, 1000.0f, ""},
    {"vg_camera_objects_far_plane", Kind::kFloat, 0, 500.0f, ""},
    {"vg_grid_distance_factor", Kind::kFloat, 0, 1.0f, ""},
    {"vg_cluster_object_enabled", Kind::kInt, 1, 0.0f, ""},
    {"vg_cluster_object_factor", Kind::kInt, 100, 0.0f, ""},
    {"vg_pfx_lod_distance", Kind::kFloat, 0, 100.0f, ""},
    {"vg_pfx_lod_fade_range", Kind::kFloat, 0, 20.0f, ""},
    {"vg_enable_hw_instancing", Kind::kInt, 1, 0.0f, ""},
    {"vg_terrain_texture_quality", Kind::kInt, 1, 0.0f, ""},
    {"vg_terrain_distance", Kind::kInt, 5, 0.0f, ""},
    {"vg_terrain_bloom_factor", Kind::kFloat, 0, 0.0f, ""},
    {"vg_terrain_specular_power", Kind::kFloat, 0, 16.0f, ""},
    {"vg_terrain_specular_factor", Kind::kFloat, 0, 0.5f, ""},
    {"vg_terrain_shadow_bias_0", Kind::kFloat, 0, 0.0005f, ""},
    {"vg_terrain_shadow_bias_1", Kind::kFloat, 0, 0.0005f, ""},
    {"vg_terrain_shadow_bias_2", Kind::kFloat, 0, 0.0005f, ""},
    {"vg_terrain_shadow_bias_3", Kind::kFloat, 0, 0.0005f, ""},
    {"vg_terrain_generate_shadow_bias", Kind::kFloat, 0, 0.001f, ""},
    {"vg_skin_depth_bias", Kind::kFloat, 0, 0.0f, ""},
    {"vg_screen_width", Kind::kInt, 1024, 0.0f, ""},
    {"vg_screen_height", Kind::kInt, 768, 0.0f, ""},
    {"vg_screen_bpp", Kind::kInt, 32, 0.0f, ""},
    {"vg_fullscreen_mode", Kind::kInt, 0, 0.0f, ""},
    {"vg_pmesh_mode", Kind::kInt, 0, 0.0f, ""},
    {"vg_wireframe_mode", Kind::kInt, 0, 0.0f, ""},
    {"vg_gui_wireframe_mode", Kind::kInt, 0, 0.0f, ""},
    {"vg_show_visibility_volumes", Kind::kInt, 0, 0.0f, ""},
    {"vg_show_influence_volumes", Kind::kInt, 0, 0.0f, ""},
    {"vg_show_collision_volumes", Kind::kInt, 0, 0.0f, ""},
    {"vg_show_selection_volumes", Kind::kInt, 0, 0.0f, ""},
    {"vg_show_normals", Kind::kInt, 0, 0.0f, ""},
    {"vg_show_region_borders", Kind::kInt, 0, 0.0f, ""},
    {"vg_show_subregion_borders", Kind::kInt, 0, 0.0f, ""},
    {"vg_show_dynamic_mapobjects", Kind::kInt, 1, 0.0f, ""},
    {"vg_animated_textures", Kind::kInt, 1, 0.0f, ""},
    {"vg_dev_mode", Kind::kInt, 0, 0.0f, ""},
    {"vg_post_process_quality", Kind::kInt, 2, 0.0f, ""},
    {"vg_lighting_mode", Kind::kInt, 0, 0.0f, ""},
    {"vg_enable_bloom", Kind::kInt, 0, 0.0f, ""},
    {"vg_enable_color_correction", Kind::kInt, 0, 0.0f, ""},
    {"vg_enable_fxaa", Kind::kInt, 0, 0.0f, ""},
    {"vg_enable_ssao", Kind::kInt, 0, 0.0f, ""},
    {"vg_ssao_intensity", Kind::kFloat, 0, 1.0f, ""},
    {"vg_ssao_range_check", Kind::kFloat, 0, 1.0f, ""},
    {"vg_skydome_bloom", Kind::kFloat, 0, 0.0f, ""},
    {"vg_skydome_global_bloom", Kind::kFloat, 0, 0.0f, ""},
    {"vg_post_process_bloom_power", Kind::kFloat, 0, 1.0f, ""},
    {"vg_post_process_bloom_luminance_threshold", Kind::kFloat, 0, 0.8f, ""},
    {"vg_post_process_bloom_luminance_threshold_range", Kind::kFloat, 0, 0.2f, ""},
    {"vg_post_process_bloom_scale_up_factor", Kind::kFloat, 0, 1.0f, ""},
    {"vg_post_process_bloom_add_smooth_factor", Kind::kFloat, 0, 0.5f, ""},
    {"vg_post_process_bloom_intensity_factor", Kind::kFloat, 0, 1.0f, ""},
    {"vg_post_process_bloom_intensity_factor_add_smooth", Kind::kFloat, 0, 0.5f, ""},
    {"vg_tone_mapping_middle_grey", Kind::kFloat, 0, 0.18f, ""},
    {"vg_tone_mapping_adaptation_speed", Kind::kFloat, 0, 1.0f, ""},
    {"vg_tone_mapping_min_exposure", Kind::kFloat, 0, 0.5f, ""},
    {"vg_tone_mapping_max_exposure", Kind::kFloat, 0, 2.0f, ""},
    {"vg_water_depth_range", Kind::kFloat, 0, 10.0f, ""},
    {"vg_godray_exposure", Kind::kFloat, 0, 0.3f, ""},
    {"vg_godray_decay", Kind::kFloat, 0, 0.95f, ""},
    {"vg_godray_weight", Kind::kFloat, 0, 0.6f, ""},
    {"vg_godray_density", Kind::kFloat, 0, 0.8f, ""},
    {"vg_godray_distance_factor", Kind::kFloat, 0, 1.0f, ""},
    {"vg_trail_use_bezier", Kind::kInt, 0, 0.0f, ""},
    {"vg_enable_trail", Kind::kInt, 1, 0.0f, ""},
    {"vg_enable_beams", Kind::kInt, 1, 0.0f, ""},
    {"vg_object_body_distance_lod_1", Kind::kFloat, 0, 30.0f, ""},
    {"vg_object_body_distance_lod_2", Kind::kFloat, 0, 60.0f, ""},
    {"vg_object_body_distance_lod_3", Kind::kFloat, 0, 120.0f, ""},
    {"vg_object_body_distance_lod_4", Kind::kFloat, 0, 240.0f, ""},
    {"vg_map_object_lod_1", Kind::kFloat, 0, 50.0f, ""},
    {"vg_map_object_lod_2", Kind::kFloat, 0, 100.0f, ""},
    {"vg_map_object_lod_3", Kind::kFloat, 0, 200.0f, ""},
    {"vg_map_object_lod_4", Kind::kFloat, 0, 400.0f, ""},
    {"vg_character_lod", Kind::kFloat, 0, 1.0f, ""},
    {"vg_texture_lod", Kind::kInt, 0, 0.0f, ""},
    {"vg_lod_distance", Kind::kInt, 20, 0.0f, ""},
    {"vg_texture_lod_bias", Kind::kInt, 0, 0.0f, ""},
    {"vg_water_lod", Kind::kInt, 2, 0.0f, ""},
    {"vg_camera_speed", Kind::kFloat, 0, 10.0f, ""},
    {"vg_fly_camera_collision", Kind::kInt, 0, 0.0f, ""},
    {"vg_camera_x_rotation", Kind::kFloat, 0, 20.0f, ""},
    {"vg_precache_fxs", Kind::kInt, 1, 0.0f, ""},
    {"vg_fov", Kind::kFloat, 0, 45.0f, ""},
    {"vg_gamma", Kind::kFloat, 0, 1.0f, ""},
    {"vg_anisotropic_filter", Kind::kInt, 1, 0.0f, ""},
    {"vg_antialiasing", Kind::kInt, 1, 0.0f, ""},
    {"vg_transparency_antialias", Kind::kInt, 0, 0.0f, ""},
    {"vg_trilinear_filtering", Kind::kInt, 0, 0.0f, ""},
    {"vg_use_occlusion_query", Kind::kInt, 0, 0.0f, ""},
    {"vg_fog_start_scale", Kind::kFloat, 0, 1.0f, ""},
    {"vg_fog_end_scale", Kind::kFloat, 0, 1.0f, ""},
    {"vg_enable_fog", Kind::kInt, 1, 0.0f, ""},
    {"vg_enable_weather_fx", Kind::kInt, 1, 0.0f, ""},
    {"vg_enable_particle_fx", Kind::kInt, 1, 0.0f, ""},
    {"vg_enable_mesh_fx", Kind::kInt, 1, 0.0f, ""},
    {"vg_enable_composite_fx", Kind::kInt, 1, 0.0f, ""},
    {"vg_screenshot_format", Kind::kText, 0, 0.0f, "jpg"},
    {"vg_screenshot_quality", Kind::kInt, 100, 0.0f, ""},
    {"vg_screenshot_autotag", Kind::kInt, 0, 0.0f, ""},
    {"vg_gui_skin", Kind::kText, 0, 0.0f, "orvane_default"},
    {"vg_terrain_cast_shadows", Kind::kInt, 1, 0.0f, ""},
    {"vg_terrain_clipmaps", Kind::kInt, 1, 0.0f, ""},
    {"vg_vertical_sync", Kind::kInt, 0, 0.0f, ""},
    {"vg_hide_terrain", Kind::kInt, 0, 0.0f, ""},
    {"vg_hide_sky", Kind::kInt, 0, 0.0f, ""},
    {"vg_hide_static_mesh", Kind::kInt, 0, 0.0f, ""},
    {"vg_hide_mapobjects", Kind::kInt, 0, 0.0f, ""},
    {"vg_hide_widgetnode", Kind::kInt, 0, 0.0f, ""},
    {"vg_impostors_force", Kind::kInt, 0, 0.0f, ""},
    {"vg_impostors_enabled", Kind::kInt, 0, 0.0f, ""},
    {"vg_physics_quality", Kind::kInt, 0, 0.0f, ""},
    {"vg_max_current_shader_model", Kind::kInt, 4, 0.0f, ""},
    {"vg_preload_shaders", Kind::kInt, 1, 0.0f, ""},
    {"vg_cache_shaders", Kind::kInt, 0, 0.0f, ""},
    {"vg_use_deferred_shading", Kind::kInt, 0, 0.0f, ""},
    {"vg_gl_validate_shaders", Kind::kInt, 0, 0.0f, ""},
    {"vg_gl_debug_shaders", Kind::kInt, 0, 0.0f, ""},
    {"vg_gl_worker_thread", Kind::kInt, 0, 0.0f, ""},
    {"vg_gl_uncompress_textures", Kind::kInt, 0, 0.0f, ""},
    {"vg_gl_shader_dir", Kind::kText, 0, 0.0f, "shaders/glsl"},
    {"vg_d3d9_dont_use_fxo_shaders", Kind::kInt, 1, 0.0f, ""},
    {"vg_d3d9_force_sm2_shaders", Kind::kInt, 0, 0.0f, ""},
    {"vg_d3d9_force_multithreaded_device", Kind::kInt, 1, 0.0f, ""},
    {"vg_d3d9_enable_triple_buffer", Kind::kInt, 0, 0.0f, ""},
    {"vg_d3d9_enable_fullscreen_flip", Kind::kInt, 0, 0.0f, ""},
    {"vg_d3d9_disable_d3d9ex", Kind::kInt, 0, 0.0f, ""},
    {"vg_editor_render_window", Kind::kInt, 0, 0.0f, ""},
    {"vg_in_game_render_window", Kind::kInt, 0, 0.0f, ""},
    {"vg_predefined_video_options_level", Kind::kInt, 5, 0.0f, ""},
    {"controls_forward", Kind::kText, 0, 0.0f, "KEY_w"},
    {"controls_backpedal", Kind::kText, 0, 0.0f, "KEY_s"},
    {"controls_turn_left", Kind::kText, 0, 0.0f, "KEY_q"},
    {"controls_turn_right", Kind::kText, 0, 0.0f, "KEY_e"},
    {"controls_strafe_left", Kind::kText, 0, 0.0f, "KEY_a"},
    {"controls_strafe_right", Kind::kText, 0, 0.0f, "KEY_d"},
    {"controls_jump", Kind::kText, 0, 0.0f, "KEY_SPACE"},
    {"controls_toggle_heads_gui", Kind::kText, 0, 0.0f, "KEY_v"},
    {"controls_auto_run", Kind::kText, 0, 0.0f, "KEY_f"},
    {"controls_walk", Kind::kText, 0, 0.0f, "KEY_z"},
    {"controls_sit", Kind::kText, 0, 0.0f, "KEY_r"},
    {"controls_combat_switch_mode", Kind::kText, 0, 0.0f, "KEY_LCTRL"},
    {"controls_hide_hud", Kind::kText, 0, 0.0f, "KEY_TAB"},
    {"controls_invert_mouse_buttons", Kind::kInt, 0, 0.0f, ""},
    {"controls_invert_mouse_y_axis", Kind::kInt, 0, 0.0f, ""},
    {"controls_how_to_play", Kind::kText, 0, 0.0f, "KEY_h"},
    {"controls_power_book", Kind::kText, 0, 0.0f, "KEY_b"},
    {"controls_character", Kind::kText, 0, 0.0f, "KEY_c"},
    {"controls_inventory", Kind::kText, 0, 0.0f, "KEY_i"},
    {"controls_actions", Kind::kText, 0, 0.0f, "KEY_n"},
    {"controls_community", Kind::kText, 0, 0.0f, "KEY_p"},
    {"controls_quests", Kind::kText, 0, 0.0f, "KEY_u"},
    {"controls_premium_items", Kind::kText, 0, 0.0f, "KEY_x"},
    {"controls_achievements", Kind::kText, 0, 0.0f, "KEY_k"},
    {"controls_combat_log", Kind::kText, 0, 0.0f, "KEY_l"},
    {"controls_chat", Kind::kText, 0, 0.0f, "KEY_t"},
    {"controls_world_map", Kind::kText, 0, 0.0f, "KEY_m"},
    {"controls_options", Kind::kText, 0, 0.0f, "KEY_o"},
    {"controls_quickbar_1", Kind::kText, 0, 0.0f, "KEY_1"},
    {"controls_quickbar_2", Kind::kText, 0, 0.0f, "KEY_2"},
    {"controls_quickbar_3", Kind::kText, 0, 0.0f, "KEY_3"},
    {"controls_quickbar_4", Kind::kText, 0, 0.0f, "KEY_4"},
    {"controls_quickbar_5", Kind::kText, 0, 0.0f, "KEY_5"},
    {"controls_quickbar_6", Kind::kText, 0, 0.0f, "KEY_6"},
    {"controls_quickbar_7", Kind::kText, 0, 0.0f, "KEY_7"},
    {"controls_quickbar_8", Kind::kText, 0, 0.0f, "KEY_8"},
    {"controls_quickbar_9", Kind::kText, 0, 0.0f, "KEY_9"},
    {"controls_quickbar_10", Kind::kText, 0, 0.0f, "KEY_0"},
    {"controls_quickbar_11", Kind::kText, 0, 0.0f, "KEY_11"},
    {"controls_quickbar_12", Kind::kText, 0, 0.0f, "KEY_12"},
    {"controls_crafting", Kind::kText, 0, 0.0f, "KEY_j"},
};

// Replaces whatever the file held. The temporary stream is flushed and closed at the end of the
// statement, so the file is complete when the function returns. Binary mode keeps each "\n" as
// written on every platform.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string. A check that some text is absent would
// then pass for the wrong reason, which is why the callers first assert that the save succeeded.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The stream buffer iterators take each character as it is, including spaces and line ends,
  // which formatted reading would skip.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether `vars` holds `e`'s default as its current value.
void expect_default(ClientGlobalVars& vars, const Expected& e) {
  // Puts the variable's name into each failure message, since the checks below run from loops over
  // the whole table.
  SCOPED_TRACE(e.name);
  // A failed assertion leaves this helper but not the calling test, so the caller's loop goes on
  // with the next variable. ASSERT macros need a function returning void, as this one does.
  ASSERT_TRUE(vars.is_var(e.name));
  switch (e.kind) {
    case Kind::kInt:
      EXPECT_EQ(vars.get_int_var(e.name), e.int_value);
      break;
    case Kind::kFloat:
      // Allows a few units in the last place, enough for rounding on the way through a config
      // file.
      EXPECT_FLOAT_EQ(vars.get_float_var(e.name), e.float_value);
      break;
    case Kind::kText:
      EXPECT_EQ(vars.get_str_var(e.name), e.text);
      break;
  }
}

TEST(ClientGlobalVars, AFreshSaveHoldsEveryVariableWithItsDefaultButThePassword) {
  TempDir temp;
  ClientGlobalVars vars;
  // A value that occurs in none of the defaults, so that finding it in the file or the dump can
  // only mean that the password leaked. It has to be set before the save.
  vars.set_str_var("cl_user_password", "secret");
  // Nothing was loaded or registered by hand, so this also shows that a newly constructed object
  // already has its variables and defaults.
  ASSERT_TRUE(vars.save(temp.file("game.cfg")));

  // The file is read with the plain config reader. Loading it into another ClientGlobalVars would
  // fill in defaults for missing entries and hide the gap.
  ConfigHandler file;
  ASSERT_TRUE(file.read(temp.file("game.cfg")));
  std::vector<std::string> sections;
  file.get_sections(sections);
  const std::set<std::string> section_set(sections.begin(), sections.end());
  // Only the presence of these sections is checked; a further section in the file does not fail
  // the test.
  for (const char* section :
       {"client", "server", "ui", "network", "sound", "resources", "debug", "video_graphics",
        "video_graphics_gl", "video_graphics_d3d", "controls", "general"}) {
    EXPECT_TRUE(section_set.count(section)) << section;
  }
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.name);
    const char* section = GlobalVars::get_section_name(e.name);
    // Converted to std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(e.name) == "cl_user_password") {
      // The key itself must be missing; an entry with a blank value would fail here.
      EXPECT_FALSE(file.has_value(section, e.name));
      // Going on would reach the assertion below, which demands an entry and would end the test.
      continue;
    }
    // Ends the whole test at the first missing variable, so get_value below is asked just for
    // entries that exist.
    ASSERT_TRUE(file.has_value(section, e.name));
    const std::string value = file.get_value(section, e.name);
    switch (e.kind) {
      case Kind::kInt:
        // Compared as text, so 48000 must be written as "48000", with no sign, padding or
        // decimals.
        EXPECT_EQ(value, std::to_string(e.int_value));
        break;
      case Kind::kFloat:
        // The text is parsed back, so the number of decimals is left open: "0.0005" and "0.000500"
        // both pass, while "0.001" for the same variable fails. The tolerance also covers the step
        // from float to double, since 0.95f is about 0.94999999. Text that is no number makes stod
        // throw, which the test framework reports as a failure.
        EXPECT_NEAR(std::stod(value), e.float_value, 1e-6);
        break;
      case Kind::kText:
        EXPECT_EQ(value, e.text);
        break;
    }
  }
  // Searches the raw text and not one key, so the password would also be found under another name
  // or in another section.
  EXPECT_EQ(read_file(temp.file("game.cfg")).find("secret"), std::string::npos);

  // dump() writes to standard output, so the capture has to start before the call and is ended by
  // fetching the text.
  testing::internal::CaptureStdout();
  vars.dump();
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dump.find("secret"), std::string::npos);
  // The dump does name the password variable. The marker is searched from that position on, so one
  // printed earlier for something else does not count.
  const size_t at = dump.find("cl_user_password");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(dump.find("<hidden>", at), std::string::npos);
}

// One config file and what the variables must hold after loading it. Variables that neither the
// maps nor the file mention are expected to have their defaults.
struct LoadCase {
  const char* name;
  // The complete text of the file, line ends included.
  const char* file;
  // Expected strings by variable name. A default may be listed too, to spell out that the load
  // leaves it in force.
  std::map<std::string, std::string> texts;
  std::map<std::string, int> ints;
};

TEST(ClientGlobalVars, LoadsSetWhatTheFileHoldsAndDefaultsTheRest) {
  // The first file lacks the game server port, which must come back as 48000 while the editor port
  // becomes 1000. The second shows that a password in a file is still accepted. The third has
  // config_version 0: two of its control settings are dropped for their defaults, KEY_v instead of
  // KEY_x and 0 instead of 1, while controls_inventory keeps KEY_y and the language stays "eng".
  const LoadCase cases[] = {
      {"a file without the game server's port",
       "[client]\ncl_language=eng\n[server]\nsv_editor_port=1000\n",
       {{"cl_language", "eng"}, {"cl_user_name", "orvane"}, {"vg_renderizer", "opengl"}},
       {{"sv_game_server_tcp_port", 48000}, {"sv_editor_port", 1000}, {"cl_mouse_sensitivity", 5}}},
      {"a file of an older client holding the password",
       "[client]\ncl_user_password=old\ncl_user_name=someone\n",
       {{"cl_user_password", "old"}, {"cl_user_name", "someone"}},
       {}},
      {"a file from before the key-binding group",
       "[general]\nconfig_version=0\n[client]\ncl_language=eng\n[controls]\n"
       "controls_toggle_heads_gui=KEY_x\ncontrols_inventory=KEY_y\ncontrols_invert_mouse_buttons="
       "1\n",
       {{"controls_toggle_heads_gui", "KEY_v"},
        {"cl_language", "eng"},
        {"controls_inventory", "KEY_y"}},
       {{"controls_invert_mouse_buttons", 0}}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Directory and variables are new for each case, so nothing set by one file can reach the
    // next.
    TempDir temp;
    ClientGlobalVars vars;
    // Values the load must put back to their defaults where the file is silent.
    vars.set_int_var("sv_game_server_tcp_port", 1);
    // Neither this nor vg_fov appears in a case, so both are checked by the sweep over the table,
    // which expects "desktop_eng3d.png" and 45.0 again.
    vars.set_str_var("cl_wallpaper", "changed.png");
    vars.set_float_var("vg_fov", 90.0f);
    write_file(temp.file("game.cfg"), c.file);
    // If the load fails, the comparisons below would mean nothing, so the test stops here.
    ASSERT_TRUE(vars.load(temp.file("game.cfg")));

    for (const auto& [name, text] : c.texts)
      EXPECT_EQ(vars.get_str_var(name.c_str()), text) << name;
    for (const auto& [name, value] : c.ints)
      EXPECT_EQ(vars.get_int_var(name.c_str()), value) << name;
    // The listed expectations are done; this sweep covers the rest of the table, so a load that
    // disturbs an unrelated variable is noticed.
    for (const Expected& e : kExpected) {
      const std::string name = e.name;
      // Already compared above, possibly with a value other than the default.
      if (c.texts.count(name) || c.ints.count(name)) continue;
      // A variable the file sets need not have its default. The "=" ends the name, so
      // vg_texture_lod would not match a line for vg_texture_lod_bias.
      if (std::string(c.file).find(name + "=") != std::string::npos) continue;
      expect_default(vars, e);
    }

    // Saves what was just loaded. For the second case this shows that a password taken from an old
    // file is not written out again.
    ASSERT_TRUE(vars.save(temp.file("again.cfg")));
    const std::string saved = read_file(temp.file("again.cfg"));
    EXPECT_EQ(saved.find("cl_user_password"), std::string::npos);
    // Looks for the value under another key. The "=" is needed because "old" alone also occurs in
    // names such as vg_post_process_bloom_luminance_threshold.
    EXPECT_EQ(saved.find("=old"), std::string::npos);
  }
}

// Some variables are also plain member fields. They must change together with the named variable,
// with no extra call, whether the change comes from a setter or from a load.
TEST(ClientGlobalVars, MirroredFieldsFollowAtOnce) {
  TempDir temp;
  ClientGlobalVars vars;
  EXPECT_EQ(vars.cl_mouse_sensitivity, 5);
  vars.set_int_var("cl_mouse_sensitivity", 7);
  EXPECT_EQ(vars.cl_mouse_sensitivity, 7);

  // The same object seen through its base class, so the fields read here are the ones engine code
  // gets when it knows nothing of the client class.
  EngineGlobalVars& engine = vars;
  EXPECT_EQ(engine.vg_lod_distance, 20);
  vars.set_int_var("vg_lod_distance", 33);
  EXPECT_EQ(engine.vg_lod_distance, 33);
  // Compared with the named variable and not with a number, so this checks the link between the
  // two; the default itself is covered by the table.
  EXPECT_FLOAT_EQ(engine.env_time_of_day, vars.get_float_var("env_time_of_day"));
  // The starting values of these two fields equal constants of EngineGlobalVars. The table expects
  // 1.0 and 500.0 for the same variables, so constants and table have to change together.
  EXPECT_FLOAT_EQ(vars.vg_grid_distance_factor, EngineGlobalVars::kDefaultGuiScale);
  EXPECT_FLOAT_EQ(vars.vg_camera_objects_far_plane, EngineGlobalVars::kDefaultShadowsDepthOffset);

  // The counterpart to the version 0 file above: with config_version 1 the same
  // controls_invert_mouse_buttons=1 is kept and not put back to 0.
  write_file(temp.file("game.cfg"),
             "[general]\nconfig_version=1\n[controls]\ncontrols_invert_mouse_buttons=1\n");
  ASSERT_TRUE(vars.load(temp.file("game.cfg")));
  EXPECT_EQ(vars.controls_invert_mouse_buttons, 1);
  // The file mentions neither variable, so the 7 and the 33 set earlier give way to the defaults,
  // and the fields must show that too.
  EXPECT_EQ(vars.cl_mouse_sensitivity, 5);
  EXPECT_EQ(engine.vg_lod_distance, 20);
}

TEST(ClientGlobalVars, EveryNameIsRegisteredOnceWithItsDefault) {
  ClientGlobalVars vars;
  // The variables already exist after construction, so this registers them again. The counts below
  // must still be 1, which means a repeated registration adds no second entry.
  vars.register_vars(true);
  std::vector<std::string> names;
  vars.get_list(names);
  std::map<std::string, int> counts;
  // A name not seen before starts at 0, so each count ends as the number of times the name is
  // listed.
  for (const std::string& name : names) ++counts[name];
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.name);
    // The password is kept out of the list although it is a variable like the others; the change
    // and reset below apply to it as well.
    if (std::string(e.name) == "cl_user_password") {
      // Uses count() because counts[...] would insert the name with 0, and the last loop, which
      // expects 1 for each entry, would then fail.
      EXPECT_EQ(counts.count(e.name), 0u);
    } else {
      // A name that is missing from the list reads as 0 here and fails.
      EXPECT_EQ(counts[e.name], 1);
    }
    // Changed, then reset: the registered default comes back.
    switch (e.kind) {
      case Kind::kInt:
        // One more than the default is sure to differ from it, for example 48001 for 48000, so a
        // reset that does nothing is caught.
        vars.set_int_var(e.name, e.int_value + 1);
        break;
      case Kind::kFloat:
        // Adding 1.0 moves each default visibly: 0.0005 becomes 1.0005 and 1000.0 becomes 1001.0,
        // far outside the tolerance of the comparison.
        vars.set_float_var(e.name, e.float_value + 1.0f);
        break;
      case Kind::kText:
        // No text default in the table equals this word, so here too a reset without effect would
        // show.
        vars.set_str_var(e.name, "changed");
        break;
    }
    vars.reset_var(e.name);
    expect_default(vars, e);
  }
  // Goes through the names that were listed, not the table, so a variable the table does not know
  // is also checked for being registered twice.
  for (const auto& [name, count] : counts) EXPECT_EQ(count, 1) << name;
}

}  // namespace
