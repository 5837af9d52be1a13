#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/math/vector3d.h"
#include "core_engine/scene/logic/nodes/node_list.h"
#include "core_engine/scene/logic/scenegraph/object_node.h"

namespace Scene {

class MovementObjectPhysics;
class SceneGraph;
struct CollisionRecord;

// The node of a moving object: the physics processor moves it by its
// tentative displacement while physics is active and it is in a tree.
class DynamicObjectNode : public ObjectNode {
 public:
  DynamicObjectNode();
  ~DynamicObjectNode() override;

  // Lists or unlists the node in its scene graph's physics list when it is
  // in a tree.
  void set_node_physics_active(bool on);
  bool is_node_physics_active() const { return physics_active_; }
  void update_physics_registration(bool in_tree);

  // A zero displacement leaves the flag as it was.
  void set_tentative_position(const Vector3D& displacement);
  const Vector3D& get_tentative_position() const { return tentative_; }
  bool has_tentative_position() const { return has_tentative_; }
  void set_requested_position(const Vector3D& position);
  const Vector3D& get_requested_position() const { return requested_; }
  bool has_requested_position() const { return has_requested_; }
  void clear_tentative_position();
  // Where the node stood when its owner's last movement step began; the
  // physics processor neither reads nor writes it.
  void set_previous_position(const Vector3D& position) { previous_ = position; }
  const Vector3D& get_previous_position() const { return previous_; }

  void set_object_id(int32_t id) { object_id_ = id; }
  int32_t get_object_id() const { return object_id_; }
  void set_movement(MovementObjectPhysics* movement, void* owner);
  MovementObjectPhysics* get_movement() const { return movement_; }
  void* get_movement_owner() const { return movement_owner_; }
  int32_t get_physics_index() const { return physics_index_; }
  void set_physics_index(int32_t index) { physics_index_ = index; }

  // Each appends to its list, then makes the node a child.
  void add_collision_volume(Node* collision_volume);
  const NodeList& get_collision_volumes() const { return collision_volumes_; }
  void add_attached_volume(Node* node);
  const NodeList& get_attached_volumes() const { return attached_volumes_; }

  bool is_on_ground() const { return on_ground_; }
  void set_on_ground(bool on) { on_ground_ = on; }
  bool has_ground_contact() const { return ground_contact_; }
  void set_ground_contact(bool on) { ground_contact_ = on; }
  float get_vertical_time() const { return vertical_time_; }
  void set_vertical_time(float t) { vertical_time_ = t; }
  float get_movement_ratio() const { return movement_ratio_; }
  void set_movement_ratio(float r) { movement_ratio_ = r; }

  // Does nothing while an emission of the signal is running.
  void emit_collision(CollisionRecord* record);
  void emit_moved() { moved.emit(); }
  // atan2 (x, z) of the world direction of the node's forward axis (0, 0, 1).
  float get_heading();

  sigc::signal<void(CollisionRecord*)> collision;
  sigc::signal<void> moved;

 protected:
  void entered_tree() override;
  void leaving_tree() override;

 private:
  SceneGraph* scene_graph() const;

  int32_t object_id_ = 0;
  bool physics_active_ = false;
  Vector3D requested_;
  bool has_requested_ = false;
  Vector3D tentative_;
  Vector3D previous_;
  bool has_tentative_ = false;
  int32_t physics_index_ = -1;
  bool emitting_ = false;
  MovementObjectPhysics* movement_ = nullptr;
  void* movement_owner_ = nullptr;
  NodeList attached_volumes_;
  NodeList collision_volumes_;
  bool on_ground_ = false;
  bool ground_contact_ = true;
  float vertical_time_ = 0.0f;
  float movement_ratio_ = 1.0f;
};

}  // namespace Scene
