#pragma once

#include <cstdint>
#include <memory>

#include <sigc++/sigc++.h>

#include "core_engine/math/vector3d.h"
#include "core_engine/scene/visual/nodes/camera_controller.h"

class Bone;
class SphereVolume;

namespace Scene {

class CollisionVolumeNode;
class PhysicsProcessor;
class StaticMeshNode;

// The game's view: orbits a target object at a zoom distance, swings back
// behind a moving target, keeps its world heading while following, and
// pushes its body through the collision world so that walls stop it.
class ThirdPersonCameraNode : public CameraController {
 public:
  ThirdPersonCameraNode();
  ~ThirdPersonCameraNode() override;

  // Builds the rig under the scene's root: the body with its collision
  // sphere, the camera "ThirdPersonCameraNode" and an invisible marker mesh.
  void init(SceneGraph* scene_graph, Node* target_node, StaticMeshNode* target_object,
            PhysicsProcessor* physics_processor);
  void set_target(Node* target_node, StaticMeshNode* object);
  void add_rotation(float pitch_delta, float yaw_delta);
  void set_rotation(float pitch, float yaw);
  void set_zoom(float value);
  void set_zoom_override(float value);
  void set_following(bool on);
  Vector3D get_body_position() const;
  // The camera's target node; null without a camera.
  Node* get_target_node() const;
  // Measures the target's mesh and looks its head bone up again.
  void on_target_mesh_changed();
  // The per-frame step.
  void update();

  sigc::connection target_connection;
  SceneGraph* scene_graph = nullptr;
  StaticMeshNode* target_object = nullptr;
  PhysicsProcessor* physics = nullptr;
  CollisionVolumeNode* collision_node = nullptr;
  std::unique_ptr<SphereVolume> collision_sphere;
  Bone* head_bone = nullptr;
  float last_pitch = 0.0f;
  float last_yaw = 0.0f;
  float last_roll = 0.0f;
  float base_pitch = 0.0f;
  float yaw_offset = 0.0f;
  float roll = 0.0f;
  float distance;
  float zoom;
  float zoom_override = 0.0f;
  float pitch_offset = 0.0f;
  float yaw_delta = 0.0f;
  float zoom_factor = 1.0f;
  Vector3D look_point;
  Vector3D previous_look_point;
  Vector3D camera_offset;
  Vector3D base_look_offset;
  Vector3D head_offset;
  uint8_t head_mode = 0;
  uint8_t target_moved = 0;
  uint8_t auto_return = 0;
  uint8_t following = 0;
  uint8_t auto_return_enabled = 1;
  float accumulated_yaw = 0.0f;
  // Emitted when head_mode is reset.
  sigc::signal<void> head_mode_reset;

 private:
  // The part of camera_offset that lifts the aim above the look point.
  Vector3D look_offset() const;
  void forget_target_object();

  sigc::connection target_watch_;
};

}  // namespace Scene
