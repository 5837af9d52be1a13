#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"

class RenderListSet;

namespace Scene {
class LightNode;
class SceneGraph;
class VisibilityVolumeNode;
class VolumeNode;
}  // namespace Scene

namespace Effect {

class IEffect;

// The scene node of an effect. Its visibility volume child holds the
// effect's box, so the frame setup queues the node while the box is in
// view; the node then decides by distance to the active camera whether the
// effect is active, draws it while active and effects are enabled, and
// moves itself (or its volume) to the effect's position. Made and destroyed
// by the effect (IEffect::attach_node); aligned as every node is.
class EffectNode : public Scene::GraphicNode {
 public:
  // Beyond this distance from the camera an effect is inactive.
  static constexpr float kViewDistance = 120.0f;
  // The view distance inside the two dense world areas below.
  static constexpr float kDenseViewDistance = 60.0f;
  // The first dense area: x and z bounds of its own.
  static constexpr float kDenseAreaMinX = -2048.0f;
  static constexpr float kDenseAreaMaxX = -1024.0f;
  static constexpr float kDenseAreaMinZ = 1024.0f;
  static constexpr float kDenseAreaMaxZ = 2048.0f;
  // The second: one pair of bounds for both x and z.
  static constexpr float kDenseSquareMin = 4096.0f;
  static constexpr float kDenseSquareMax = 5120.0f;
  // The light volume's radius per unit of the light's influence radius.
  static constexpr float kLightVolumeFactor = 1.2f;

  // Hangs the node under `parent`, or under room 0 of the scene graph for
  // null, with the visibility volume and the optional `child` below it.
  EffectNode(Scene::SceneGraph* graph, Scene::Node* parent, IEffect* effect, bool follow,
             Scene::Node* child, bool render);
  ~EffectNode() override;

  void set_camera_matrix(bool on) { camera_matrix = on; }
  bool get_camera_matrix() const { return camera_matrix; }
  bool is_active() const { return active; }
  void set_active(bool on) { active = on; }
  void toggle_active() { active = !active; }
  bool get_follow() const { return follow; }
  float get_camera_distance() const { return camera_distance; }
  Scene::VisibilityVolumeNode* get_visibility_volume() const { return visibility_volume; }
  Scene::SceneGraph* get_scene_graph() const { return scene_graph; }
  IEffect* get_effect() const { return effect; }

  // Hangs a light node under the visibility volume, replacing an earlier
  // light, with a sphere volume below it of the light's influence radius
  // times kLightVolumeFactor. The node takes the light.
  void add_light(Scene::LightNode* light);
  // Destroys the light node and its subtree.
  void remove_light();
  Scene::LightNode* get_light() const { return light; }
  Scene::VolumeNode* get_light_volume() const { return light_volume; }

  // The effect view distance at a position.
  static float view_distance_at(const Vector3D& position);
  // Moves the node (when it follows an effect without parent effect) or
  // the visibility volume to the effect's position.
  void place();
  // Rebuilds the visibility volume from the effect's box.
  void box_changed();

  // The drawing pass's visit: the distance to the active camera decides
  // the active flag; an active effect is drawn into the set's transparent
  // list while effects are enabled; then the node is placed.
  void queue_meshes(RenderListSet& lists) override;

 private:
  void light_destroyed();

  Scene::SceneGraph* scene_graph;
  IEffect* effect;
  Scene::VisibilityVolumeNode* visibility_volume = nullptr;
  Scene::LightNode* light = nullptr;
  Scene::VolumeNode* light_volume = nullptr;
  bool active = true;
  Chronometer clock{true};
  float last_draw_time = 0.0f;
  bool camera_matrix = false;
  bool follow;
  float camera_distance = 0.0f;
  sigc::connection light_watch;
};

}  // namespace Effect
