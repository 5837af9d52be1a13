#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/math/volumes/aabb.h"
#include "core_engine/scene/logic/nodes/layer_chooser.h"

namespace Scene {

class SpatialObject;
class VolumeNode;

// Base of the indexes that file volume nodes for culling, picking and
// collision queries. The base answers nothing; an index kind files.
class SpatialIndex {
 public:
  SpatialIndex();
  virtual ~SpatialIndex();
  SpatialIndex(const SpatialIndex&) = delete;
  SpatialIndex& operator=(const SpatialIndex&) = delete;

  virtual void insert(VolumeNode* node);
  virtual void insert_many(VolumeNode* const* nodes, uint32_t count);
  // The nodes whose bounds overlap box, filed under type; with
  // one_per_parent, at most one node of each parent. The results belong to
  // the index until the next query.
  virtual const std::vector<VolumeNode*>& query_box(const AABB& box, int32_t type,
                                                    bool one_per_parent);
  // The same into array, at most maximum nodes, with box n for layer n (the
  // first box for layers at or past box_count); answers the count.
  virtual uint32_t query_layer_boxes(VolumeNode** array, uint32_t maximum, const AABB* boxes,
                                     uint32_t box_count, int32_t type, bool one_per_parent);
  virtual uint32_t get_layer_count() const;
  // Re-files an object after its node's bounds changed.
  virtual void update(SpatialObject* object);
  // Takes an object out and deletes it.
  virtual void remove(SpatialObject* object);

  void set_locking(bool on) { locking_ = on; }
  bool get_locking() const { return locking_; }
  uint32_t get_object_count() const { return object_count_; }
  // The next query adds to the previous results.
  void set_append(bool on) { append_ = on; }
  bool get_append() const { return append_; }
  // Takes the chooser, then calls its installation hook once. Nodes already
  // filed stay where they are.
  void set_layer_chooser(std::unique_ptr<LayerChooser> chooser);
  LayerChooser* get_layer_chooser() const { return layer_chooser_.get(); }

 protected:
  bool locking_ = true;
  uint32_t object_count_ = 0;
  bool append_ = false;
  std::unique_ptr<LayerChooser> layer_chooser_;
};

}  // namespace Scene
