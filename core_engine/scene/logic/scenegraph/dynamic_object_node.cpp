/*
 * Keeps a moving object's place in the scene graph's physics list in step with two conditions:
 * physics is switched on, and the node is in a tree whose root has a scene graph. Switching
 * physics and entering or leaving a tree both update that list, and the destructor removes what is
 * left. The node also stores the movement asked of it and passes collisions on to its listeners.
 */
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"

#include <cmath>

#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"

namespace Scene {

DynamicObjectNode::DynamicObjectNode() {
  set_name("DynamicObjectNode");
  connect_erase(attached_volumes_);
  connect_erase(collision_volumes_);
}

DynamicObjectNode::~DynamicObjectNode() {
  // Without this the scene graph would keep a pointer to a destroyed node.
  if (physics_active_ && get_tree()) {
    if (SceneGraph* sg = scene_graph()) sg->remove_physics_node(this);
  }
}

SceneGraph* DynamicObjectNode::scene_graph() const {
  const auto* root = dynamic_cast<const RootNode*>(get_tree());
  return root ? root->get_scene_graph() : nullptr;
}

void DynamicObjectNode::entered_tree() {
  update_physics_registration(true);
}

// The scene graph is found through get_tree, so this has to run while the node still reaches its
// old root.
void DynamicObjectNode::leaving_tree() {
  update_physics_registration(false);
}

void DynamicObjectNode::update_physics_registration(bool in_tree) {
  if (!physics_active_) return;
  SceneGraph* sg = scene_graph();
  if (!sg) return;
  if (in_tree) {
    sg->add_physics_node(this);
  } else {
    sg->remove_physics_node(this);
  }
}

void DynamicObjectNode::set_node_physics_active(bool on) {
  // Repeating the current value must not list the node twice. Outside a tree only the flag
  // changes, and entered_tree does the listing later.
  if (physics_active_ == on) return;
  physics_active_ = on;
  if (SceneGraph* sg = get_tree() ? scene_graph() : nullptr) {
    if (on) {
      sg->add_physics_node(this);
    } else {
      sg->remove_physics_node(this);
    }
  }
}

void DynamicObjectNode::set_tentative_position(const Vector3D& displacement) {
  tentative_ = displacement;
  if (!displacement.is_zero()) has_tentative_ = true;
}

void DynamicObjectNode::set_requested_position(const Vector3D& position) {
  requested_ = position;
  has_requested_ = true;
}

void DynamicObjectNode::clear_tentative_position() {
  tentative_.zero();
  requested_.zero();
  has_tentative_ = false;
  has_requested_ = false;
}

void DynamicObjectNode::set_movement(MovementObjectPhysics* movement, void* owner) {
  movement_ = movement;
  movement_owner_ = owner;
}

void DynamicObjectNode::add_collision_volume(Node* collision_volume) {
  if (!collision_volume) return;
  collision_volumes_.push_back(collision_volume);
  add_child(collision_volume, true);
}

void DynamicObjectNode::add_attached_volume(Node* node) {
  if (!node) return;
  attached_volumes_.push_back(node);
  add_child(node, true);
}

void DynamicObjectNode::emit_collision(CollisionRecord* record) {
  // A slot that moves the node could cause another collision and recurse without end.
  if (emitting_) return;
  emitting_ = true;
  // A slot may destroy this node; then nothing of it is touched afterwards.
  bool gone = false;
  sigc::connection watch = destroyed.connect([&gone] { gone = true; });
  // A handle of our own keeps the slot list until the emission is over,
  // even when a slot destroys the node and its signal with it.
  sigc::signal<void(CollisionRecord*)> hold = collision;
  hold.emit(record);
  if (gone) return;
  // The watcher refers to the local variable gone, so it must not outlive this call.
  watch.disconnect();
  emitting_ = false;
}

float DynamicObjectNode::get_heading() {
  // A forward direction of (0, 0, 1) gives 0 and (1, 0, 0) gives about 1.571, a quarter turn.
  const Vector3D forward = get_world_matrix().transform_normal(Vector3D(0.0f, 0.0f, 1.0f));
  return std::atan2(forward.x, forward.z);
}

}  // namespace Scene
