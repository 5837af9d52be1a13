#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/scene/logic/nodes/spatial_index.h"
#include "core_engine/scene/logic/spatial_index/cell_range.h"
#include "core_engine/scene/logic/spatial_index/grid_layer.h"

namespace Scene {

class SpatialObject;
class VolumeNode;

// Files volume nodes in uniform grids over the horizontal plane, one list
// per object type in every cell a node's bounds cover, so culling, picking
// and collision ask which nodes lie in a box without walking the tree.
// Each node sits in one layer, chosen by the layer chooser.
class GridSpatialIndex : public SpatialIndex {
 public:
  GridSpatialIndex();
  GridSpatialIndex(float cell_size, int32_t types, int32_t origin_x, int32_t origin_z,
                   int32_t extent_x, int32_t extent_z, int32_t cells_per_block_side);
  ~GridSpatialIndex() override;

  // Appends a layer and answers its index; -1 (nothing added) for a
  // layer it cannot hold.
  int32_t add_layer(float cell_size, int32_t types, int32_t origin_x, int32_t origin_z,
                    int32_t extent_x, int32_t extent_z, int32_t cells_per_block_side);

  void insert(VolumeNode* node) override;
  // Holds the mutex across the whole run instead of once per node.
  void insert_many(VolumeNode* const* nodes, uint32_t count) override;
  void remove_node(VolumeNode* node);
  void update(SpatialObject* object) override;
  void remove(SpatialObject* object) override;

  const std::vector<VolumeNode*>& query_box(const AABB& box, int32_t type,
                                            bool one_per_parent) override;
  uint32_t query_layer_boxes(VolumeNode** array, uint32_t maximum, const AABB* boxes,
                             uint32_t box_count, int32_t type, bool one_per_parent) override;
  // The nodes whose box query hit also passes the volume test; box null
  // searches the volume's own box.
  const std::vector<VolumeNode*>& query_volume(Volume& volume, int32_t type, const AABB* box,
                                               bool one_per_parent);
  uint32_t query_volume_array(VolumeNode** array, uint32_t maximum, Volume& volume, int32_t type,
                              const AABB* box, bool one_per_parent);
  // query_box without one per parent, into a copy.
  std::vector<VolumeNode*> query_box_copy(AABB box, int32_t type);

  uint32_t get_layer_count() const override;
  const GridLayer& get_layer(uint32_t i) const { return *layers_[i]; }
  uint32_t get_operation_id() const { return operation_id_; }
  // Capacities and sizes of every cell list of every layer.
  uint64_t count_slots() const;
  uint64_t count_entries() const;
  // The objects kept out of the cells (directional lights).
  size_t count_unbounded() const { return unbounded_.size(); }

  // The index mutex while locking is on; nothing otherwise.
  void lock();
  void unlock();
  Mutex& get_mutex() { return mutex_; }

 private:
  struct Sink;

  void file(SpatialObject& object);
  void unfile(SpatialObject& object);
  int32_t choose_layer(VolumeNode* node);
  void begin_query(std::vector<VolumeNode*>* results);
  void search(const AABB* boxes, uint32_t box_count, int32_t type, bool one_per_parent,
              Volume* volume, Sink& sink, int line);
  // One candidate of a search: the checks and the marks every hit takes.
  void consider(SpatialObject& object, const AABB& box, uint32_t op, bool one_per_parent,
                Volume* volume, Sink& sink, int line);

  Mutex mutex_{"spatial_index_mutex"};
  std::vector<std::unique_ptr<GridLayer>> layers_;
  std::vector<VolumeNode*> results_;
  uint32_t operation_id_ = 1;
  std::vector<VolumeNode*> volume_results_;
  // Objects whose volume reaches everywhere, searched by every query of
  // their type instead of being filed in every cell.
  std::vector<SpatialObject*> unbounded_;
  // Every object this index made and has not removed, so that nodes that
  // outlive the index are not left pointing at it.
  std::unordered_set<SpatialObject*> objects_;
  bool reported_bad_layer_ = false;
};

}  // namespace Scene
