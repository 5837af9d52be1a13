/*
 * Turns a scene graph and a camera into a frame's render lists, steered by options read from
 * global variables. refresh() reads those options at construction and when a watched variable
 * signals. setup_frame() fills the camera, applies the room's influencers, culls through the
 * spatial index, queues what is visible and then fills the shadow cascades that are due. The main
 * pass and the cascades reuse the same result buffer, visible_pairs and layer_boxes_, so they have
 * to run one after another.
 */
#include "core_engine/scene/visual/nodes/scene_render_settings.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/volume_intersection.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/scenegraph/object_visibility_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/scenegraph/scene_influencer.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/frame_setup_constants.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"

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

constexpr uint32_t kMaxVisibilityResults = 20000;
// This is also the capacity of light_positions_, so even a full query result cannot run the table
// out of room.
constexpr uint32_t kMaxLightResults = 2000;
constexpr int32_t kVisibilityVolumeType = 3;
// Must equal LightVolumeNode::TYPE, since the index query selects volumes by this number.
constexpr int32_t kLightVolumeType = 5;
constexpr uint32_t kShadowMapCaps = 0x100;
constexpr uint32_t kFirstCascadeList = 4;

// Shared result buffers; the frame setup runs on the main thread only.
std::array<VolumeNode*, kMaxVisibilityResults> g_visibility_results;
std::array<VolumeNode*, kMaxLightResults> g_light_results;

// Seen in the root's current frame (the Node flag is_visible is separate).
bool seen_this_frame(Node* node) {
  auto* tracked = dynamic_cast<ObjectVisibilityNode*>(node);
  return tracked && tracked->is_visible();
}

bool can_mark_seen(Node* node) {
  // The call marks the node as well as answering, so callers put it last in their conditions. A
  // node that does not track visibility gives false.
  auto* tracked = dynamic_cast<ObjectVisibilityNode*>(node);
  return tracked && tracked->mark_seen();
}

bool shown(Node* node) {
  // The qualified name picks the Node flag even where ObjectVisibilityNode has its own
  // is_visible().
  return node && node->Node::is_visible();
}

}  // namespace

SceneRenderSettings::SceneRenderSettings() : light_positions_(kMaxLightResults) {
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    // sigc::hide drops the signal's argument, because refresh() takes none.
    for (const char* name : kWatchedVariables) {
      vars->get_variable_signal(name).connect(
          sigc::hide(sigc::mem_fun(*this, &SceneRenderSettings::refresh)));
    }
  }
  // The signals report later changes only, so the first values have to be read here.
  refresh();
}

void SceneRenderSettings::refresh() {
  GlobalVars* vars = GlobalVars::get_instance();
  // Without the variables every setting keeps the value it had.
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
  // Rebuilt from zero so that a variable switched off also loses its bit.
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
  // The two limits work in sequence: a quality of 2 becomes 1 at shader model 2, and at shader
  // model 1 it becomes 1 and then 0. Without a renderer the level counts as 0, so a positive
  // quality ends at 0.
  const int level = Renderizer::get_instance() ? Renderizer::get_instance()->shader_model : 0;
  if (level <= 2 && post_process_quality >= 2) post_process_quality = 1;
  if (level <= 1 && post_process_quality > 0) post_process_quality = 0;

  // Neither of these two variables is watched, so writing them does not call refresh() again.
  vars->set_float_var("vg_terrain_specular_power", FrameSetup::kTerrainSpecularPower);
  vars->set_float_var("vg_terrain_specular_factor", 1.0f);
}

// The return value is 0 on every path. Without a renderer the frame is still culled and queued,
// but the render path, the copy of the frame's lights and the shadows are skipped.
int SceneRenderSettings::setup_frame(SceneGraph& graph, CameraNode& camera, RenderListSet& set) {
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    vars->set_int_var("vg_editor_render_window", editor_window);
    vars->set_int_var("vg_in_game_render_window", in_game_window);
  }
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer) {
    renderer->set_wireframe((debug_flags & kWireframe) != 0);
    // Tries the requested path, then "basic"; "default" is taken without asking the renderer.
    if (renderer->get_render_mode(render_path)) {
      set.render_path = render_path;
    } else if (renderer->get_render_mode("basic")) {
      set.render_path = "basic";
    } else {
      set.render_path = "default";
    }
  }

  if (!debug_meshes.empty()) {
    debug_meshes.clear();
    if (renderer) renderer->clear_debug_draw();
  }
  visible_pairs.clear();
  if (!debug_state_) debug_state_ = CountedPtr<MaterialState>::adopt(new MaterialState());
  debug_state_->switches.fill(true);
  debug_state_->render_value = FrameSetup::kDebugRenderValue;

  // Seen marks count for the root's current frame, so the stamp has to move before culling.
  // Otherwise nodes seen in the last frame would still read as seen and be passed over.
  if (RootNode* root = graph.get_root_node()) root->advance_frame_stamp();

  const auto* client = dynamic_cast<const ClientSceneGraph*>(&graph);
  if (set.frame_state) {
    // The frame record holds the offset negated, so a world offset of 100 is stored as -100. Other
    // kinds of scene graph have no offset and give 0.
    set.frame_state->world_offset_x = client ? -client->world_offset[0] : 0.0f;
    set.frame_state->world_offset_z = client ? -client->world_offset[2] : 0.0f;
  }
  // This has to come before the influencers and the light nodes, because both read the frame
  // camera's matrices when they register a light.
  camera.fill_render_camera(set);

  if (RoomNode* room = graph.get_room(0)) {
    for (auto it = room->influencers_begin(); it != room->influencers_end(); ++it) {
      SceneInfluencer* influencer = *it;
      if (influencer && influencer->visible && influencer->applies()) influencer->apply(set);
    }
  }

  cull_and_queue(graph, camera, set);

  if (renderer && set.lists[0] && set.lists[0]->lights) {
    // Refilled in place so that a steady frame allocates nothing here.
    if (!renderer->frame_lights) {
      renderer->frame_lights = CountedPtr<LightSet>::adopt(new LightSet());
    }
    const LightSet& source = *set.lists[0]->lights;
    renderer->frame_lights->primary_lights.assign(source.primary_lights.begin(),
                                                  source.primary_lights.end());
    renderer->frame_lights->other_lights.assign(source.other_lights.begin(),
                                                source.other_lights.end());
  }

  // Shadows need both the user's setting and the renderer's capability bit.
  if (shadows_enabled && renderer && (renderer->caps & kShadowMapCaps) != 0) {
    setup_shadows(graph, camera, set);
  }

  return 0;
}

// Registers the visible lights first and queues meshes last, so the light_index of each light
// registered here is set before any queue_meshes() runs. Without a spatial index nothing is found
// and nothing is queued.
void SceneRenderSettings::cull_and_queue(SceneGraph& graph, CameraNode& camera,
                                         RenderListSet& set) {
  SpatialIndex* index = graph.get_spatial_index();
  if (!index) return;
  const FrustumVolume& view_frustum = camera.get_frustum();

  // One box per layer, each from the camera frustum cut at the layer's distance.
  const uint32_t layer_count = index->get_layer_count();
  // An index without layers still gets one box, so the query never receives an empty array.
  layer_boxes_.resize(layer_count == 0 ? 1 : layer_count);
  // A copy, because its far plane is changed for every layer and the camera must keep its own.
  Projection culling = camera.projection;
  LayerChooser* chooser = index->get_layer_chooser();
  for (uint32_t i = 0; i < layer_boxes_.size(); ++i) {
    // Without a chooser the distance shrinks with the layer number: a far plane of 500 gives 500,
    // 250 and about 167 for layers 0, 1 and 2.
    const float distance = chooser ? chooser->get_culling_distance(static_cast<int32_t>(i))
                                   : camera_objects_far_plane / static_cast<float>(i + 1);
    culling.set_far_plane(distance);
    culling_frustum_.set_from_projection(culling);
    Vector3D min, max;
    frustum_bounds(culling.projection_matrix * culling.view_matrix, min, max);
    layer_boxes_[i].set(min, max.x - min.x, max.y - min.y, max.z - min.z);
  }

  const uint32_t box_count = static_cast<uint32_t>(layer_boxes_.size());
  const uint32_t volume_count =
      index->query_layer_boxes(g_visibility_results.data(), kMaxVisibilityResults,
                               layer_boxes_.data(), box_count, kVisibilityVolumeType, false);
  const uint32_t light_count =
      index->query_layer_boxes(g_light_results.data(), kMaxLightResults, layer_boxes_.data(),
                               box_count, kLightVolumeType, false);

  light_positions_.clear();
  for (uint32_t k = 0; k < light_count; ++k) {
    VolumeNode* volume = g_light_results[k];
    if (!volume) continue;
    // The index holds the light's volume, and the light itself is that volume's parent.
    auto* light = dynamic_cast<LightNode*>(volume->get_parent());
    if (!light || light->exclusion != 0) continue;
    // The query boxes enclose the whole frustum and so take in space outside it; this test drops
    // what lies there.
    if (!VolumeIntersection::frustum_vs_aabb(view_frustum, volume->get_aabb())) continue;
    // This check has to come before the insertion below. A hidden light that claimed its position
    // first would keep a visible light at the same place from registering.
    if (!shown(light) || seen_this_frame(light)) continue;
    // The first light at a position registers.
    if (!light_positions_.insert(light->get_world_position())) continue;
    light->register_light(set);
    light->mark_seen();
  }

  for (uint32_t k = 0; k < volume_count; ++k) {
    VolumeNode* volume = g_visibility_results[k];
    if (!volume) {
      std::puts("EPA");
      continue;
    }
    if (!VolumeIntersection::frustum_vs_aabb(view_frustum, volume->get_aabb())) continue;
    if ((debug_flags & kShowVisibilityVolumes) != 0) add_debug_mesh(*volume, set);
    Node* owner = volume->get_parent();
    // An owner with several volumes is queued once, because the first volume to pass marks it as
    // seen.
    if (shown(owner) && !seen_this_frame(owner) && can_mark_seen(owner)) {
      visible_pairs.emplace_back(volume, owner);
    }
    // A visibility volume also brings in the nodes it controls, wherever they sit in the tree.
    // They go through the same checks as the owner, so a node reached both ways is still queued
    // once.
    if (auto* control = dynamic_cast<VisibilityVolumeNode*>(volume)) {
      for (Node* node : control->controlled) {
        if (shown(node) && !seen_this_frame(node) && can_mark_seen(node)) {
          visible_pairs.emplace_back(volume, node);
        }
      }
    }
  }

  // Queueing waits until all pairs are collected, so every visible node is already marked when the
  // first one draws. Marked nodes that are not graphic nodes are passed over here.
  for (const auto& pair : visible_pairs) {
    if (auto* graphic = dynamic_cast<GraphicNode*>(pair.second)) graphic->queue_meshes(set);
  }
}

void SceneRenderSettings::add_debug_mesh(VolumeNode& volume, RenderListSet& set) {
  Volume* shape = volume.get_volume();
  if (!shape || !set.lists[0]) return;
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  if (!MeshUtils::mesh_from_polygon_volume(*shape, *mesh)) return;
  mesh->create_renderables(0);
  // render_batch() receives the mesh by reference only, so this entry keeps it alive after the
  // function returns, until setup_frame() clears the list in the next frame.
  debug_meshes.push_back(mesh);
  set.lists[0]->render_batch(*mesh, IDENTITY, 0, debug_state_.get());
}

// Works out the split distances, one light direction and one base point shared by all cascades,
// and then fills the cascades due in this frame. The lists of the others are left untouched.
void SceneRenderSettings::setup_shadows(SceneGraph& graph, CameraNode& camera, RenderListSet& set) {
  if (!shadow_state_ready) {
    shadow_state_ready = 1;
    shadow_state[0] = shadow_state[1] = shadow_state[2] = 0;
  }
  const float offset_x = set.frame_state ? set.frame_state->world_offset_x : 0.0f;
  const float offset_z = set.frame_state ? set.frame_state->world_offset_z : 0.0f;
  bool changed = false;
  if (offset_x != last_world_offset[0] || offset_z != last_world_offset[1]) {
    last_world_offset[0] = offset_x;
    last_world_offset[1] = offset_z;
    changed = true;
  }

  // Split starts, each moved a little towards the next.
  const float n = camera.get_near_plane() > 0.0f ? camera.get_near_plane() : 1.0f;
  const float f = FrameSetup::kSplitFar;
  float splits[5];
  for (int i = 0; i < 4; ++i) {
    // Blends an even split with a logarithmic one; a split_factor of 1 is fully even. With n = 1,
    // f = 400 and a factor of 0.5, split 2 is 0.5 * 80.8 + 0.5 * 20 = 50.4. The logarithmic part
    // divides by n, which is why a near plane of zero or less was replaced by 1.
    splits[i] = split_factor * (n + (f - n) * FrameSetup::kSplitCoefficient[i]) +
                (1.0f - split_factor) * n * std::pow(f / n, FrameSetup::kSplitExponent[i]);
  }
  splits[4] = f;
  for (int i = 0; i < 4; ++i) {
    // Going upwards reads each next split before it is moved itself. In the example above split 3
    // is about 144.97, so split 2 moves from 50.4 to about 59.86. The last entry stays at f.
    splits[i] += (splits[i + 1] - splits[i]) * FrameSetup::kSplitSmoothing;
  }

  const Matrix4D& world = camera.get_world_matrix();
  const Vector3D position = camera.get_world_position();
  Vector3D forward(-world.m[2], 0.0f, -world.m[10]);
  const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
  // A camera looking straight down has no horizontal direction. The epsilon then yields a zero
  // vector instead of a division by zero, and all cascade centres fall on the base point.
  forward = Vector3D(forward.x / (length + FrameSetup::kDirectionEpsilon), 0.0f,
                     forward.z / (length + FrameSetup::kDirectionEpsilon));
  Node* target = camera.get_target_node();
  const Vector3D focus = target ? target->get_world_position() : position;
  // Lies halfway between the camera and its target: x values of 10 and 30 give 20. Without a
  // target both ends are the camera's position.
  const Vector3D base(
      focus.x * FrameSetup::kFocusBlend + position.x * (1.0f - FrameSetup::kFocusBlend),
      focus.y * FrameSetup::kFocusBlend + position.y * (1.0f - FrameSetup::kFocusBlend),
      focus.z * FrameSetup::kFocusBlend + position.z * (1.0f - FrameSetup::kFocusBlend));

  light_directions_.clear();
  if (RoomNode* room = graph.get_room(0)) {
    for (auto it = room->influencers_begin(); it != room->influencers_end(); ++it) {
      if (*it && (*it)->visible) (*it)->collect_light_directions(light_directions_);
    }
  }
  Vector3D direction = FrameSetup::kDefaultLightDirection;
  if (editor_window == 0 && !light_directions_.empty()) direction = light_directions_.front();
  bool found = false;
  for (const Vector3D& candidate : light_directions_) {
    // Takes the first light that falls steeply enough. With min_cos_angle at 0.3, a y of -0.2 is
    // passed over and a y of -0.8 is taken.
    if (candidate.y < -min_cos_angle) {
      direction = candidate;
      found = true;
      break;
    }
  }
  // No light was steep enough, so the fallback is tilted down to the limit: with 0.3 a y of -0.2
  // becomes -0.3. Together with the offset below, y ends under zero for any limit of zero or more,
  // so there is a length to normalise by.
  if (!found && direction.y > -min_cos_angle) direction.y = -min_cos_angle;
  direction.y += FrameSetup::kLightDirectionYOffset;
  direction = direction.normalized();

  Renderizer* renderer = Renderizer::get_instance();
  cascade_phase = (renderer ? renderer->frame_number : 0) & 3u;
  // Spreads the work over four frames: cascade 0 is due in each, cascade 1 at phases 0 and 2,
  // cascade 2 at phase 1 and cascade 3 at phase 3. A moved world offset makes all four due
  // whatever shadow_distance says, because each cascade's camera has the offset built in.
  const bool cascade_due[4] = {
      true,
      (cascade_phase & 1u) == 0 || changed,
      (cascade_phase == 1 && shadow_distance > 0) || changed,
      (cascade_phase == 3 && shadow_distance >= 2) || changed,
  };
  // Culling stays in world coordinates; the offset moves the record only.
  const Vector3D world_offset(offset_x, 0.0f, offset_z);
  for (uint32_t i = 0; i < 4; ++i) {
    if (!cascade_due[i]) continue;
    CustomRenderList* list = set.lists[kFirstCascadeList + i].get();
    if (!list) continue;
    // Each centre lies its split distance ahead of the base point along the flattened view
    // direction.
    const Vector3D centre(base.x + forward.x * splits[i], base.y + forward.y * splits[i],
                          base.z + forward.z * splits[i]);
    render_shadow_cascade(graph, *list, kFirstCascadeList + i, direction, centre, forward,
                          world_offset);
  }
}

// Fills one cascade's list by looking along the light through an orthographic box around centre.
// Seen marks are neither read nor set, so nodes outside the camera's view can still cast shadows
// into it.
void SceneRenderSettings::render_shadow_cascade(SceneGraph& graph, CustomRenderList& list,
                                                uint32_t pass_id, const Vector3D& light_direction,
                                                const Vector3D& centre, const Vector3D&,
                                                const Vector3D& world_offset) {
  visible_pairs.clear();
  Renderizer* renderer = Renderizer::get_instance();
  list.frame_number = renderer ? renderer->frame_number : 0;

  // A look-at matrix needs an up vector that is not parallel to the view, so x replaces z for a
  // light running exactly along positive z.
  const Vector3D up = light_direction.z == 1.0f ? Vector3D(1, 0, 0) : Vector3D(0, 0, 1);
  // Steps back from the centre against the light: with a direction of (0, -1, 0) and an offset of
  // 100 the eye sits 100 above the centre.
  const Vector3D eye(centre.x - light_direction.x * depth_offset,
                     centre.y - light_direction.y * depth_offset,
                     centre.z - light_direction.z * depth_offset);
  // Pass ids start at the first cascade's list, so pass 6 is cascade 2.
  const uint32_t cascade = pass_id - kFirstCascadeList;
  const float scale = shadow_scale[cascade & 3u];
  Matrix4D view;
  view.set_look_at_pos_lh(eye, centre, up);
  Matrix4D projection;
  projection.set_orthogonal_lh(scale, scale, 1.0f, depth_range);
  const Matrix4D view_projection = projection * view;
  cascade_frustum_.set_from_matrix(view_projection);

  if (list.camera) {
    const Vector3D shift(world_offset.x, 0.0f, world_offset.z);
    Matrix4D shifted;
    shifted.set_look_at_pos_lh(Vector3D(eye.x + shift.x, eye.y, eye.z + shift.z),
                               Vector3D(centre.x + shift.x, centre.y, centre.z + shift.z), up);
    list.camera->set_orthogonal_lh(scale, scale, 1.0f, depth_range, shifted);
  }

  GridSpatialIndex* index = graph.get_spatial_index();
  // The list's camera is already up to date here; only the queueing is skipped.
  if (!index) return;
  Vector3D min, max;
  frustum_bounds(view_projection, min, max);
  uint32_t layers = index->get_layer_count();
  if (layers == 0) layers = 1;
  layer_boxes_.assign(layers, AABB(min, max.x - min.x, max.y - min.y, max.z - min.z));
  // With four layers, cascades 2 and 3 still search layers 0 and 1.
  if (cascade >= 2 && layers > 1) {
    // Far cascades skip the last two layers: an inverted box selects no cell.
    AABB none;
    none.get_pos() = Vector3D(1e30f, 1e30f, 1e30f);
    none.get_pos_size() = Vector3D(-1e30f, -1e30f, -1e30f);
    for (uint32_t i = layers >= 2 ? layers - 2 : 0; i < layers; ++i) layer_boxes_[i] = none;
  }
  const uint32_t count =
      index->query_layer_boxes(g_visibility_results.data(), kMaxVisibilityResults,
                               layer_boxes_.data(), layers, kVisibilityVolumeType, false);
  for (uint32_t k = 0; k < count; ++k) {
    VolumeNode* volume = g_visibility_results[k];
    if (!volume) {
      std::puts("EPA");
      continue;
    }
    // The query used an upright box around a slanted light frustum, so each volume is tested again
    // against the frustum itself.
    if (!VolumeIntersection::frustum_vs_aabb(cascade_frustum_, volume->get_aabb())) continue;
    Node* owner = volume->get_parent();
    if (shown(owner) && dynamic_cast<GraphicNode*>(owner))
      visible_pairs.emplace_back(volume, owner);
    if (auto* control = dynamic_cast<VisibilityVolumeNode*>(volume)) {
      for (Node* node : control->controlled) {
        if (shown(node) && dynamic_cast<GraphicNode*>(node))
          visible_pairs.emplace_back(volume, node);
      }
    }
  }
  for (const auto& pair : visible_pairs) {
    if (auto* graphic = dynamic_cast<GraphicNode*>(pair.second))
      graphic->queue_for_pass(pass_id, list);
  }
}

float SceneRenderSettings::split_distance(float lambda, float near_plane, float far_plane, int i,
                                          int n) {
  const float t = static_cast<float>(i) / static_cast<float>(n);
  return (1.0f - lambda) * near_plane * std::pow(far_plane / near_plane, t) +
         lambda * (near_plane + (far_plane - near_plane) * t);
}

// Carries the eight corners of the cube from -1 to 1 back into world space and encloses them in an
// upright box.
void SceneRenderSettings::frustum_bounds(const Matrix4D& view_projection, Vector3D& min,
                                         Vector3D& max) {
  const Matrix4D inverse = view_projection.get_as_inverse();
  for (int corner = 0; corner < 8; ++corner) {
    // The three low bits of corner choose the signs of x, y and z: corner 5 is binary 101 and
    // gives (1, -1, 1).
    const Vector3D unit((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                        (corner & 4) ? 1.0f : -1.0f);
    const Vector3D p = inverse.transform_and_project(unit);
    if (corner == 0) {
      // The first corner seeds both ends; starting from zero would stretch the box to the origin.
      min = max = p;
      continue;
    }
    // fmin and fmax return the other operand when one is NaN, so a single corner that fails to
    // project does not spoil the box.
    min = Vector3D(std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z));
    max = Vector3D(std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z));
  }
}

}  // namespace Scene
