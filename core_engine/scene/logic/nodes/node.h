#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/scene/logic/nodes/node_list.h"
#include "core_engine/scene/logic/nodes/transform_change.h"

namespace Scene {

// Base of everything that lives in a scene: a named node with a local
// transform relative to its parent, a lazily computed world transform, an
// owning list of children and the root of the tree that holds it.
// Transform changes mark the subtree dirty and walk a notification down it
// through the virtual hooks. While scene locking is on, each node guards
// its structure with a recursive mutex of its own, parent before child.
class Node : public IManagedObject {
 public:
  enum Flag : uint8_t {
    // The world matrix keeps the orientation and scale it inherits.
    CAN_ROTATE = 1,
    // translate moves the node.
    MOVABLE = 2,
  };

  Node();
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Every node kind is 16-byte aligned for its matrices, however it is made.
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;

  // Hooks; the base versions do nothing.
  virtual void entered_tree();
  virtual void leaving_tree();
  virtual void visibility_changed(bool visible);
  virtual void flags_changed(uint8_t old_flags, uint8_t new_flags);
  virtual void own_transform_changed(const TransformChange& change);
  // Runs on every node below the one whose transform changed, after its own
  // subtree was notified.
  virtual void ancestor_transform_changed(const TransformChange& change);
  // Runs on the parent of a moving body near a collision volume that goes away.
  virtual void nearby_collision_removed();
  virtual void further_hook();
  // parent_world * local, cached; a root answers its local matrix.
  virtual const Matrix4D& get_world_matrix();

  // Structure. Refusals of cycles log "Node cycle refused" and change nothing.
  // Makes child a child of this node; lock holds this node's lock around the append.
  NodeList::Entry add_child(Node* child, bool lock);
  // Adds the nodes so that they end up in the reverse order of the vector.
  void add_children(const std::vector<Node*>& nodes, bool lock);
  // Sets the parent pointer only (no list entry), taking the node from its
  // old parent first; null only takes it from the old parent.
  void set_parent(Node* parent);
  void detach_from_parent();
  // Sets the tree of the node and its subtree; a node never moves from one
  // tree to another without leaving the first.
  void set_tree(Node* root);
  // Hands every child and the place under the parent to other.
  void replace_with(Node* other);
  // Appends the subtree, each node after its descendants.
  void collect_subtree(std::vector<Node*>& list);

  // Transforms.
  // The local matrix, made as identity when absent.
  const Matrix4D& get_transform();
  void set_transform(const Matrix4D& matrix);
  void set_position(const Vector3D& position);
  void set_position(float x, float y, float z);
  // Rotation about Y, then X, then Z, re-applying the scale record.
  void set_rotation(float x, float y, float z);
  void set_rotation(const Vector3D& angles);
  // Rotation from the 3x3 block of a matrix; the scale record is not re-applied.
  void set_rotation(const Matrix4D& rotation);
  void rotate(float x, float y, float z);
  void rotate(const Vector3D& angles);
  void rotate_y(float angle);
  // Scales by new / old per axis, so an axis scaled to 0 stays collapsed.
  void set_scale(const Vector3D& scale);
  void set_scale(float scale);
  // Only on movable nodes.
  void translate(const Vector3D& offset);
  void translate(float x, float y, float z);
  Vector3D get_position() const;
  Vector3D get_world_position();
  // The scale record, (1, 1, 1) until set_scale.
  Vector3D get_scale() const;
  bool has_local_matrix() const { return local_ != nullptr; }
  void mark_dirty();
  void notify_transform_changed(const TransformChange& change);
  void mark_dirty_and_notify(const TransformChange& change);
  bool is_dirty() const { return dirty_; }

  // Switches.
  void set_visible(bool on);
  bool is_visible() const { return visible_; }
  void set_can_rotate(bool on);
  bool get_can_rotate() const { return (flags_ & CAN_ROTATE) != 0; }
  void set_movable(bool on);
  bool is_movable() const { return (flags_ & MOVABLE) != 0; }
  uint8_t get_flags() const { return flags_; }

  // Identity.
  // Interns the name; null clears it without locking.
  void set_name(const char* name);
  // The interned name; null until set.
  const char* get_name() const { return name_.load(std::memory_order_acquire); }
  uint32_t get_id() const { return id_; }
  uint32_t get_kind() const { return kind_; }
  void set_kind(uint32_t kind) { kind_ = kind; }
  uint32_t get_spatial_index_operation_id() const { return spatial_index_operation_id_; }
  void set_spatial_index_operation_id(uint32_t id) { spatial_index_operation_id_ = id; }

  Node* get_parent() const { return parent_; }
  Node* get_tree() const { return tree_; }
  const NodeList& get_children() const { return children_; }
  size_t get_child_count() const { return children_.size(); }
  // True when node is this node or lies below it.
  bool contains(const Node* node) const;

  // The node's lock: nothing while scene locking is off.
  void lock();
  void unlock();
  // The node's mutex; null until it is first needed.
  Mutex* get_mutex() const { return mutex_.load(std::memory_order_acquire); }

  static void set_scene_locking(bool on);
  static bool get_scene_locking();
  // The number of ids issued so far.
  static uint32_t get_node_id_limit();

 protected:
  Matrix4D& local_matrix();
  // Deletes the children under the node's lock, for a kind whose
  // destructor must see its subtree go while it is still whole.
  void clear_children();

 private:
  void on_child_erase(NodeList::Entry entry);
  // Clears the parent and the tree, then tells the lists holding the node.
  void leave_parent();
  bool refuse_cycle(const Node* node) const;
  // The world matrix as cached (a root's local one), without composing.
  const Matrix4D& cached_world_matrix();
  // One node's part of set_tree; false when its subtree is left alone.
  bool take_tree(Node* root);
  // Appends the children to a walk's stack so that they come off in order.
  void push_children(std::vector<Node*>& stack);
  void delete_descendants_leaf_first();

  bool dirty_ = true;
  bool visible_ = true;
  uint8_t flags_ = CAN_ROTATE | MOVABLE;
  NodeList children_{true};
  std::atomic<Mutex*> mutex_{nullptr};
  Matrix4D world_ = IDENTITY;
  uint32_t spatial_index_operation_id_ = 0;
  uint32_t id_;
  Node* tree_ = nullptr;
  std::unique_ptr<Matrix4D> local_;
  std::unique_ptr<Vector3D> scale_;
  Node* parent_ = nullptr;
  std::atomic<const char*> name_{nullptr};
  uint32_t kind_ = 0;

 public:
  // Emitted when the node is taken from its parent, and by the destructor
  // while it still has one.
  sigc::signal<void> detached;
  sigc::signal<void> destroyed;
};

}  // namespace Scene
