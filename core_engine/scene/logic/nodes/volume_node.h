#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/nodes/spatial_index.h"
#include "core_engine/scene/logic/nodes/spatial_object.h"

namespace Scene {

class StaticMeshNode;

// A node carrying a volume in its local space, a copy of it in world space
// and that copy's box, and keeping the spatial index that files it current
// whenever the box changes.
class VolumeNode : public Node {
 public:
  enum VolumeFlag : uint8_t {
    OWNS_ORIGINAL = 1,
    // Bounds from the volume's second box (one that still bounds it when
    // turned about the vertical axis).
    USE_SECOND_BOX = 2,
    UPDATE_SPATIAL = 4,
    // The volume reaches everywhere (a directional light): the index keeps
    // the node in a list of its own instead of in every cell.
    UNBOUNDED = 8,
  };

  VolumeNode();
  ~VolumeNode() override;

  // Called at the end of every volume update.
  virtual void volume_updated();
  // Called when a new original volume is set, before the update.
  virtual void volume_changed();
  // The object type the node is filed under; below the index's type count.
  virtual int32_t get_type() const;
  virtual int32_t get_preferred_spatial_layer() const;

  void set_update_spatial(bool on);
  bool get_update_spatial() const { return (volume_flags_ & UPDATE_SPATIAL) != 0; }
  void set_use_second_box(bool on);
  bool get_use_second_box() const { return (volume_flags_ & USE_SECOND_BOX) != 0; }
  // Refiles the node when its index holds it.
  void set_unbounded(bool on);
  bool is_unbounded() const { return (volume_flags_ & UNBOUNDED) != 0; }
  // The world-space copy, null while there is no original.
  Volume* get_volume();
  const AABB& get_aabb() const { return bounds_; }
  // Scripts see the can-rotate flag inverted.
  void set_cant_rotate(bool on) { set_can_rotate(!on); }
  bool get_cant_rotate() const { return !get_can_rotate(); }
  // Takes volume as the local-space volume, deleting it with the node when
  // owned, and rebuilds the world-space copy.
  void set_original_volume(Volume* volume, bool owned);
  void set_original_own_volume(Volume* volume) { set_original_volume(volume, true); }
  void set_original_external_volume(Volume* volume) { set_original_volume(volume, false); }
  Volume* get_original_volume() { return original_; }
  const Volume* get_original_volume() const { return original_; }
  bool owns_original_volume() const { return (volume_flags_ & OWNS_ORIGINAL) != 0; }
  // Set by the index that files the node.
  void set_spatial_object(SpatialObject* object) { spatial_object_ = object; }
  void set_spatial_index(SpatialIndex* index) { spatial_index_ = index; }
  SpatialObject* get_spatial_object() const { return spatial_object_; }
  SpatialIndex* get_spatial_index() const { return spatial_index_; }
  // The layer of the node's spatial object, 0 when it has none.
  int32_t get_spatial_layer() const;
  // The activation switch of nodes that take part in something beyond
  // culling (collision); a plain volume node has nothing to switch.
  virtual void set_active(bool on);

  // Rewrites the world-space copy and the bounds from the world matrix.
  void update_volume();
  void refresh_volume();
  void release_volumes();

  // Makes the node a child of mesh_node with a box around slot 0's mesh
  // (or its bones); defined with the mesh nodes.
  void fit_to_mesh_node(StaticMeshNode* mesh_node, bool per_bone);

 protected:
  void own_transform_changed(const TransformChange& change) override;
  void ancestor_transform_changed(const TransformChange& change) override;

 private:
  Volume* original_ = nullptr;
  std::unique_ptr<Volume> transformed_;
  AABB bounds_;
  SpatialObject* spatial_object_ = nullptr;
  SpatialIndex* spatial_index_ = nullptr;
  uint8_t volume_flags_ = UPDATE_SPATIAL;
};

}  // namespace Scene
