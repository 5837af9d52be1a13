#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/aabb.h"
#include "core_engine/scene/logic/nodes/volume_node.h"

class btCollisionObject;
class btCollisionShape;
class btTriangleIndexVertexArray;

namespace Scene {

class PhysicsProcessor;
class PhysicsProcessorBullet;
class SceneGraph;

// A volume node that takes part in collisions: a flags word saying who may
// collide with it, how its body moves and which collision types it meets,
// and the Bullet object that stands for it in the physics processor's
// world, built when the node enters a tree whose scene graph has one.
class CollisionVolumeNode : public VolumeNode {
 public:
  enum CollisionFlag : uint32_t {
    TYPE_MASK = 0xff,
    CAN_BE_COLLIDED = 0x100,
    CAN_SLIDE = 0x400,
    CAN_SLIDE_DOWN = 0x1000,
    PASSABLE = 0x2000,
  };
  static constexpr uint32_t DEFAULT_FLAGS = 0x4000;
  static constexpr int32_t GROUP_SHIFT = 14;
  // Types whose group bit fits the word.
  static constexpr int32_t GROUP_TYPES = 18;
  static constexpr int32_t NEVER_COLLIDES = 17;

  CollisionVolumeNode();
  ~CollisionVolumeNode() override;

  void set_can_be_collided(bool on) { set_flag(CAN_BE_COLLIDED, on); }
  void set_can_slide(bool on) { set_flag(CAN_SLIDE, on); }
  void set_can_slide_down(bool on) { set_flag(CAN_SLIDE_DOWN, on); }
  void set_passable(bool on) { set_flag(PASSABLE, on); }
  bool can_be_collided() const { return (flags_ & CAN_BE_COLLIDED) != 0; }
  bool can_slide() const { return (flags_ & CAN_SLIDE) != 0; }
  bool can_slide_down() const { return (flags_ & CAN_SLIDE_DOWN) != 0; }
  bool is_passable() const { return (flags_ & PASSABLE) != 0; }
  uint32_t get_collision_flags() const { return flags_; }
  void set_collision_flags(uint32_t flags) { flags_ = flags; }
  int32_t get_collision_type() const { return static_cast<int32_t>(flags_ & TYPE_MASK); }
  void set_collision_type(uint8_t type) { flags_ = (flags_ & ~uint32_t{TYPE_MASK}) | type; }
  // Types outside 0..17 have no bit and change nothing.
  void add_collision_group(int32_t type);
  void remove_collision_group(int32_t type);
  // The types whose group bit is set, increasing.
  std::vector<int32_t> get_collision_groups() const;
  bool has_collision_group(int32_t type) const;

  // The shape's box at the object's transform; empty without an object.
  AABB get_collision_aabb() const;
  // A polygon volume that is not convex.
  bool is_concave() const;
  // Places the collision object after the node's volume changed.
  void sync_collision_object();
  // Tells the parents of moving bodies near this volume that it goes away.
  void notify_nearby_bodies();
  // A shape from outside, used instead of one built from the volume; the
  // node deletes it only when owned.
  void set_shape(btCollisionShape* shape, bool owned);
  btCollisionShape* get_shape() const { return shape_; }
  bool owns_shape() const { return owns_shape_; }

  btCollisionObject* get_collision_object() const { return collision_object_.get(); }
  const Vector3D& get_offset() const { return offset_; }
  // 1 for the volumes of moving bodies and the probe (kind 1), else 0.
  int32_t get_type() const override;
  // The scene graph of the tree the node is in, or null.
  SceneGraph* get_scene_graph() const;
  // Off takes the collision object out of the physics processor's world;
  // on, while the node is in a tree of a scene graph with a processor,
  // registers it again. Either is nothing when already so.
  void set_active(bool on) override;
  // Whether the physics processor holds the node's collision object.
  bool is_registered() const { return registered_with_ != nullptr && collision_object_; }

 protected:
  void entered_tree() override;
  void leaving_tree() override;
  void volume_updated() override;

 private:
  friend class PhysicsProcessorBullet;

  void set_flag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
  // Frees the collision object and everything built for it; the caller
  // has taken it out of its world.
  void release_collision_object();

  uint32_t flags_ = DEFAULT_FLAGS;
  Vector3D offset_;
  std::unique_ptr<btCollisionObject> collision_object_;
  btCollisionShape* shape_ = nullptr;
  std::unique_ptr<btTriangleIndexVertexArray> mesh_;
  std::vector<uint32_t> indices_;
  bool owns_shape_ = true;
  // What registration built: the shape it made (an outside shape stays the
  // outside shape's owner's), the vertices and heights Bullet reads for the
  // shape's life, and the processor that holds the object.
  std::unique_ptr<btCollisionShape> built_shape_;
  std::vector<float> shape_data_;
  PhysicsProcessor* registered_with_ = nullptr;
};

}  // namespace Scene
