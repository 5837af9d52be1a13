#include "core_engine/scene/visual/nodes/scene_render_settings.h"

#include <cmath>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/frame_setup_constants.h"

namespace Scene {

namespace {

// Every variable whose change makes the settings read themselves again.
constexpr const char* kWatchedVariables[] = {
    "vg_show_visibility_volumes",
    "vg_show_influence_volumes",
    "vg_show_collision_volumes",
    "vg_show_selection_volumes",
    "vg_show_normals",
    "vg_wireframe_mode",
    "vg_post_process_quality",
    "vg_enable_color_correction",
    "vg_enable_bloom",
    "vg_enable_fxaa",
    "vg_enable_ssao",
    "vg_shadow_distance",
    "vg_shadowmaps_practical_split_factor",
    "vg_shadowmaps_min_cos_angle",
    "vg_shadows_depth_range",
    "vg_shadows_depth_offset",
    "vg_shadowmaps_scale_0",
    "vg_shadowmaps_scale_1",
    "vg_shadowmaps_scale_2",
    "vg_shadowmaps_scale_3",
    "vg_shadowmaps_depth_bias_0",
    "vg_shadowmaps_depth_bias_1",
    "vg_shadowmaps_depth_bias_2",
    "vg_shadowmaps_depth_bias_3",
    "vg_enable_shadowmaps",
    "vg_camera_objects_far_plane",
};

// The client registers some of these; until it has, its defaults hold.
int int_or(GlobalVars& vars, const char* name, int fallback) {
  return vars.is_var(name) ? vars.get_int_var(name) : fallback;
}

float float_or(GlobalVars& vars, const char* name, float fallback) {
  return vars.is_var(name) ? vars.get_float_var(name) : fallback;
}

}  // namespace

SceneRenderSettings::SceneRenderSettings() {
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    for (const char* name : kWatchedVariables) {
      vars->get_variable_signal(name).connect(
          sigc::hide(sigc::mem_fun(*this, &SceneRenderSettings::refresh)));
    }
  }
  refresh();
}

void SceneRenderSettings::refresh() {
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return;
  split_factor = float_or(*vars, "vg_shadowmaps_practical_split_factor", 0.0f);
  min_cos_angle = float_or(*vars, "vg_shadowmaps_min_cos_angle", 0.0f);
  depth_range = float_or(*vars, "vg_shadows_depth_range", 0.0f);
  depth_offset = float_or(*vars, "vg_shadows_depth_offset", 0.0f);
  static constexpr const char* kScales[4] = {"vg_shadowmaps_scale_0", "vg_shadowmaps_scale_1",
                                             "vg_shadowmaps_scale_2", "vg_shadowmaps_scale_3"};
  static constexpr const char* kBiases[4] = {
      "vg_shadowmaps_depth_bias_0", "vg_shadowmaps_depth_bias_1", "vg_shadowmaps_depth_bias_2",
      "vg_shadowmaps_depth_bias_3"};
  for (int i = 0; i < 4; ++i) {
    shadow_scale[i] = float_or(*vars, kScales[i], 0.0f);
    depth_bias[i] = float_or(*vars, kBiases[i], 0.0f);
  }

  struct Flag {
    const char* name;
    uint32_t bit;
  };
  static constexpr Flag kFlags[] = {
      {"vg_show_visibility_volumes", kShowVisibilityVolumes},
      {"vg_show_collision_volumes", kShowCollisionVolumes},
      {"vg_show_selection_volumes", kShowSelectionVolumes},
      {"vg_show_influence_volumes", kShowInfluenceVolumes},
      {"vg_show_normals", kShowNormals},
      {"vg_wireframe_mode", kWireframe},
  };
  debug_flags = 0;
  for (const Flag& flag : kFlags) {
    if (int_or(*vars, flag.name, 0) != 0) debug_flags |= flag.bit;
  }

  shadow_distance = int_or(*vars, "vg_shadow_distance", 2);
  shadows_enabled = int_or(*vars, "vg_enable_shadowmaps", 1) != 0 ? 1 : 0;
  camera_objects_far_plane = float_or(*vars, "vg_camera_objects_far_plane",
                                      float_or(*vars, "vg_shadows_depth_offset", 500.0f));

  const int quality = int_or(*vars, "vg_post_process_quality", 2);
  if (quality != post_process_quality) post_process_changed = 1;
  post_process_quality = quality;
  const int level = Renderizer::get_instance() ? Renderizer::get_instance()->shader_model : 0;
  if (level <= 2 && post_process_quality >= 2) post_process_quality = 1;
  if (level <= 1 && post_process_quality > 0) post_process_quality = 0;

  vars->set_float_var("vg_terrain_specular_power", FrameSetup::kTerrainSpecularPower);
  vars->set_float_var("vg_terrain_specular_factor", 1.0f);
}

int SceneRenderSettings::setup_frame(SceneGraph& graph, CameraNode& camera, RenderListSet& set) {
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    vars->set_int_var("vg_editor_render_window", editor_window);
    vars->set_int_var("vg_in_game_render_window", in_game_window);
  }
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer) {
    renderer->set_wireframe((debug_flags & kWireframe) != 0);
    if (renderer->get_render_mode(render_path)) {
      set.render_path = render_path;
    } else if (renderer->get_render_mode("basic")) {
      set.render_path = "basic";
    } else {
      set.render_path = "default";
    }
  }

  debug_meshes.clear();
  visible_pairs.clear();

  if (RootNode* root = graph.get_root_node()) root->advance_frame_stamp();

  const auto* client = dynamic_cast<const ClientSceneGraph*>(&graph);
  if (set.frame_state) {
    set.frame_state->world_offset_x = client ? -client->world_offset[0] : 0.0f;
    set.frame_state->world_offset_z = client ? -client->world_offset[2] : 0.0f;
  }
  camera.fill_render_camera(set);
  return 0;
}

float SceneRenderSettings::split_distance(float lambda, float near_plane, float far_plane, int i,
                                          int n) {
  const float t = static_cast<float>(i) / static_cast<float>(n);
  return (1.0f - lambda) * near_plane * std::pow(far_plane / near_plane, t) +
         lambda * (near_plane + (far_plane - near_plane) * t);
}

void SceneRenderSettings::frustum_bounds(const Matrix4D& view_projection, Vector3D& min,
                                         Vector3D& max) {
  const Matrix4D inverse = view_projection.get_as_inverse();
  for (int corner = 0; corner < 8; ++corner) {
    const Vector3D unit((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                        (corner & 4) ? 1.0f : -1.0f);
    const Vector3D p = inverse.transform_and_project(unit);
    if (corner == 0) {
      min = max = p;
      continue;
    }
    min = Vector3D(std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z));
    max = Vector3D(std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z));
  }
}

}  // namespace Scene
