#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/frustum_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/visual/nodes/light_position_table.h"

class CustomRenderList;
class RenderListSet;

namespace Scene {

class CameraNode;
class Node;
class SceneGraph;
class VolumeNode;

// One view's rendering options, mirrored from the vg_ variables, and the
// scene side of a frame: render path, culling, lights and shadow cascades.
// Main thread only.
class SceneRenderSettings : public sigc::trackable {
 public:
  // Bits of debug_flags.
  static constexpr uint32_t kShowVisibilityVolumes = 1;
  static constexpr uint32_t kShowCollisionVolumes = 2;
  static constexpr uint32_t kShowSelectionVolumes = 4;
  static constexpr uint32_t kShowInfluenceVolumes = 16;
  static constexpr uint32_t kShowNormals = 256;
  static constexpr uint32_t kWireframe = 65536;

  SceneRenderSettings();
  SceneRenderSettings(const SceneRenderSettings&) = delete;
  SceneRenderSettings& operator=(const SceneRenderSettings&) = delete;

  // Reads every mirrored variable again.
  void refresh();
  // The frame setup of one view; answers 0.
  int setup_frame(SceneGraph& graph, CameraNode& camera, RenderListSet& set);

  // Start of split i of n between near and far; lambda blends the
  // logarithmic and the uniform scheme.
  // The four shadow cascades of a frame.
  void setup_shadows(SceneGraph& graph, CameraNode& camera, RenderListSet& set);
  // One cascade: culls in world coordinates, renders in offset ones.
  void render_shadow_cascade(SceneGraph& graph, CustomRenderList& list, uint32_t pass_id,
                             const Vector3D& light_direction, const Vector3D& centre,
                             const Vector3D& forward, const Vector3D& world_offset);

  static float split_distance(float lambda, float near_plane, float far_plane, int i, int n);
  // World-space box of the frustum of a view-projection matrix.
  static void frustum_bounds(const Matrix4D& view_projection, Vector3D& min, Vector3D& max);

  uint32_t debug_flags = 0;
  std::string render_path = "default";
  std::vector<std::pair<VolumeNode*, Node*>> visible_pairs;
  std::vector<CountedPtr<Mesh>> debug_meshes;
  uint8_t shadow_state_ready = 0;
  uint32_t shadow_state[3] = {0, 0, 0};
  uint32_t cascade_phase = 0;
  float split_factor = 0.0f;
  float min_cos_angle = 0.0f;
  float depth_range = 0.0f;
  float depth_offset = 0.0f;
  float shadow_scale[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float depth_bias[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t shadow_distance = 0;
  int32_t post_process_quality = -1;
  uint8_t shadows_enabled = 0;
  uint8_t post_process_changed = 0;
  float camera_objects_far_plane = 0.0f;
  uint8_t editor_window = 0;
  uint8_t in_game_window = 0;
  float last_world_offset[2] = {0.0f, 0.0f};

 private:
  void add_debug_mesh(VolumeNode& volume, RenderListSet& set);
  void cull_and_queue(SceneGraph& graph, CameraNode& camera, RenderListSet& set);

  // Kept between frames so that culling allocates nothing once warm.
  FrustumVolume culling_frustum_;
  std::vector<AABB> layer_boxes_;
  LightPositionTable light_positions_;
  std::vector<Vector3D> light_directions_;
  FrustumVolume cascade_frustum_;
  // Drawn with every switch on; reset each frame.
  CountedPtr<MaterialState> debug_state_;
};

}  // namespace Scene
