#pragma once

#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/vector3d.h"

namespace Scene {

class CameraNode;
class DynamicObjectNode;
class Node;
class SceneGraph;

// Owns a small rig in the scene tree, a body node carrying a camera node,
// and keeps the camera's field of view in step with "vg_fov". One
// controller at a time is the current one.
class CameraController : public sigc::trackable {
 public:
  CameraController();
  virtual ~CameraController();
  CameraController(const CameraController&) = delete;
  CameraController& operator=(const CameraController&) = delete;

  static void set_current(CameraController* controller);
  static bool is_current(const CameraController* controller);
  static CameraController* get_current();

  // Makes the camera and the body, the body under parent and the camera
  // under the body, and follows "vg_fov" when it is registered.
  void init(SceneGraph* scene_graph, Node* parent);

  Node* parent = nullptr;
  Vector3D offset;
  CameraNode* camera = nullptr;
  DynamicObjectNode* body = nullptr;
  // Connections the controller cuts when it goes.
  std::vector<sigc::connection> registry;
  // The controller and the distance between the body and its aim point.
  sigc::signal<void, CameraController*, float> moved;

 protected:
  // Forgets the rig's nodes when the tree deletes them before the controller.
  void watch_rig();
  // The camera's field of view from "vg_fov"; false when it is not registered.
  bool apply_fov();
  void follow_fov();
  // The current value, else the registered default; false when neither exists.
  static bool read_variable(const char* name, float& value);
};

}  // namespace Scene
