/*
 * Files volume nodes in the grid cells their bounds cover and answers box and volume queries from
 * those cells. Each filed node gets a SpatialObject owned by the index, which remembers its layer,
 * its cell range and its position in every cell list, so removal needs no search. Unbounded nodes
 * stay in a separate list that each search also walks. A query takes an operation id and stamps it
 * on the nodes it examines, so a node spread over several cells is reported at most once. Public
 * calls nest, so the same thread may lock the mutex repeatedly.
 */
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"

#include <algorithm>
#include <string>

#include "core_engine/math/volumes/volume_intersection.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "core_engine/scene/logic/nodes/spatial_object.h"
#include "core_engine/scene/logic/nodes/volume_node.h"

namespace Scene {

namespace {

const char* const MODULE = "GridSpatialIndex";
const char* const QUERY_MODULE = "Spatial Index";
const char* const SOURCE = "core_engine/scene/logic/spatial_index/grid_spatial_index";
constexpr size_t RESERVED_RESULTS = 2500;

CycleDebugger& probe() {
  static CycleDebugger debugger("spatial_index");
  return debugger;
}

const char* name_of(const Node* node) {
  const char* name = node->get_name();
  return name ? name : "Node";
}

// The position in an object's slot array of cell (x, z) of its range.
uint32_t slot_of(const SpatialObject& o, int32_t x, int32_t z) {
  // Rows of z, then x: for a range of x 2 to 4 and z 5 to 6, cell (3, 6) has slot 1 * 3 + 1 = 4.
  return static_cast<uint32_t>((z - o.z0) * (o.x1 - o.x0 + 1) + (x - o.x0));
}

// A filing range: never starting past its end.
CellRange filing_range(const GridLayer& layer, const AABB& box) {
  CellRange r = layer.range_of(box);
  // An inverted box would otherwise cover no cell and its object could never be found. Searches
  // use the plain range, so an inverted query box visits no cells.
  r.x0 = std::min(r.x0, r.x1);
  r.z0 = std::min(r.z0, r.z1);
  return r;
}

}  // namespace

// Where a query puts its hits: the index's vector, or the caller's array
// while it has room (later hits are dropped, though still marked as seen).
struct GridSpatialIndex::Sink {
  std::vector<VolumeNode*>* vector = nullptr;
  VolumeNode** array = nullptr;
  uint32_t maximum = 0;
  uint32_t count = 0;

  void add(VolumeNode* node) {
    if (vector) {
      vector->push_back(node);
    } else if (count < maximum) {
      // count is the number stored, not the number found, once the array is full.
      array[count++] = node;
    }
  }
};

GridSpatialIndex::GridSpatialIndex() {
  results_.reserve(RESERVED_RESULTS);
}

GridSpatialIndex::GridSpatialIndex(float cell_size, int32_t types, int32_t origin_x,
                                   int32_t origin_z, int32_t extent_x, int32_t extent_z,
                                   int32_t cells_per_block_side)
    : GridSpatialIndex() {
  add_layer(cell_size, types, origin_x, origin_z, extent_x, extent_z, cells_per_block_side);
}

GridSpatialIndex::~GridSpatialIndex() {
  // Nodes that outlive the index must not reach it through their objects.
  for (SpatialObject* object : objects_) {
    std::unique_ptr<SpatialObject> owned(object);
    // The owner is written to here, so a node has to leave the index before it is destroyed.
    object->owner->set_spatial_object(nullptr);
    object->owner->set_spatial_index(nullptr);
  }
}

int32_t GridSpatialIndex::add_layer(float cell_size, int32_t types, int32_t origin_x,
                                    int32_t origin_z, int32_t extent_x, int32_t extent_z,
                                    int32_t cells_per_block_side) {
  // Scripts add layers; the sizes divide and size the block array.
  if (!GridLayer::is_valid(cell_size, types, extent_x, extent_z, cells_per_block_side)) {
    log_message("Invalid spatial index layer\n", MODULE, Logger::WARNING, SOURCE, __LINE__);
    return -1;
  }
  lock();
  layers_.push_back(std::make_unique<GridLayer>(cell_size, types, origin_x, origin_z, extent_x,
                                                extent_z, cells_per_block_side));
  // This number is what a layer chooser answers and the position of the layer's box in
  // query_layer_boxes.
  const auto index = static_cast<int32_t>(layers_.size() - 1);
  unlock();
  return index;
}

uint32_t GridSpatialIndex::get_layer_count() const {
  return static_cast<uint32_t>(layers_.size());
}

void GridSpatialIndex::lock() {
  // insert_many turns locking_ off while it holds the mutex itself, which makes the nested calls
  // no-ops.
  if (locking_) mutex_.lock();
}

void GridSpatialIndex::unlock() {
  if (locking_) mutex_.unlock();
}

// ---- filing ----

int32_t GridSpatialIndex::choose_layer(VolumeNode* node) {
  // Without a chooser everything goes to layer 0.
  if (!layer_chooser_) return 0;
  int32_t layer = layer_chooser_->get_layer(node, name_of(node));
  const auto count = static_cast<int32_t>(layers_.size());
  // With 3 layers, an answer of 5 becomes 2 and -1 becomes 0. With no layers the answer passes
  // unchanged and file() turns the object away.
  if (count > 0 && (layer < 0 || layer >= count)) {
    // Reported once per index, as a bad chooser could otherwise log on every insertion.
    if (!reported_bad_layer_) {
      reported_bad_layer_ = true;
      log_message("Layer chooser answered layer " + std::to_string(layer) + " of " +
                      std::to_string(count) + ", clamped\n",
                  MODULE, Logger::WARNING, SOURCE, __LINE__);
    }
    layer = std::clamp(layer, 0, count - 1);
  }
  return layer;
}

void GridSpatialIndex::insert(VolumeNode* node) {
  if (!node) return;
  node->lock();
  // A node filed again leaves its old entry first, which would otherwise
  // stay in the cells after the node is gone.
  if (SpatialObject* old = node->get_spatial_object()) {
    if (SpatialIndex* index = node->get_spatial_index()) index->remove(old);
  }
  auto object = std::make_unique<SpatialObject>(node, node->get_type(), node->get_aabb());
  object->layer = choose_layer(node);
  SpatialObject* o = object.get();
  node->set_spatial_object(o);
  node->set_spatial_index(this);
  lock();
  // Ownership passes to the set before filing. An object that file() turns away stays registered
  // and counted, with inserted still false, until it is removed.
  objects_.insert(object.release());
  file(*o);
  ++object_count_;
  unlock();
  node->unlock();
}

void GridSpatialIndex::insert_many(VolumeNode* const* nodes, uint32_t count) {
  // Takes the mutex once for the batch instead of several times per node, then puts the former
  // setting back before releasing it.
  const bool was_locking = locking_;
  if (was_locking) mutex_.lock();
  locking_ = false;
  for (uint32_t i = 0; i < count; ++i) insert(nodes[i]);
  locking_ = was_locking;
  if (was_locking) mutex_.unlock();
}

void GridSpatialIndex::file(SpatialObject& object) {
  lock();
  VolumeNode* owner = object.owner;
  if (!owner->get_volume() || object.layer < 0 ||
      object.layer >= static_cast<int32_t>(layers_.size())) {
    unlock();
    return;
  }
  GridLayer& layer = *layers_[object.layer];
  // The type picks a list within each cell, and a cell has only layer.types of them.
  if (object.type < 0 || object.type >= layer.types) {
    log_message("Invalid type in spatial object\n", MODULE, Logger::WARNING, SOURCE, 319);
    unlock();
    return;
  }
  if (owner->is_unbounded()) {
    object.unbounded = true;
    // The slot lets unfile() take the object out of the list without searching.
    object.unbounded_slot = static_cast<uint32_t>(unbounded_.size());
    unbounded_.push_back(&object);
    object.inserted = true;
    unlock();
    return;
  }
  const CellRange r = filing_range(layer, object.bounds);
  // The range has to be set before the slots are written, as slot_of() later finds them by it.
  object.set_range(r.x0, r.z0, r.x1, r.z1);
  uint32_t k = 0;
  for (int32_t z = r.z0; z <= r.z1; ++z) {
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      GridBlock& block = layer.take_block(x, z);
      GridCell& cell = layer.cell_at(block, x, z);
      // Tested before the count rises: only the first object in a cell takes it off the block's
      // empty cells.
      if (cell.object_count == 0) --block.empty_cells;
      std::vector<SpatialObject*>& list = cell.lists[object.type];
      // The size before push_back is the position the object is about to get. k advances in the
      // same row order that slot_of() computes.
      object.slots[k++] = static_cast<uint32_t>(list.size());
      list.push_back(&object);
      ++cell.object_count;
    }
  }
  object.inserted = true;
  unlock();
}

void GridSpatialIndex::unfile(SpatialObject& object) {
  lock();
  // An object that was never filed has no entries to take out, so this call does nothing for it.
  if (!object.inserted || object.layer < 0 ||
      object.layer >= static_cast<int32_t>(layers_.size())) {
    unlock();
    return;
  }
  if (object.unbounded) {
    // The last entry moves into the gap and learns its new slot. If the object is itself last,
    // this changes nothing before the pop.
    SpatialObject* last = unbounded_.back();
    unbounded_[object.unbounded_slot] = last;
    last->unbounded_slot = object.unbounded_slot;
    unbounded_.pop_back();
    object.unbounded = false;
    object.inserted = false;
    unlock();
    return;
  }
  GridLayer& layer = *layers_[object.layer];
  if (object.type < 0 || object.type >= layer.types) {
    log_message("Invalid type in spatial object\n", MODULE, Logger::WARNING, SOURCE, 400);
    unlock();
    return;
  }
  uint32_t k = 0;
  // Walks the range stored at filing, not the current bounds, since the entries lie where they
  // were put. Stepping k in the loop header keeps it matched to the cell even when a block is
  // skipped.
  for (int32_t z = object.z0; z <= object.z1; ++z) {
    for (int32_t x = object.x0; x <= object.x1; ++x, ++k) {
      GridBlock* block = layer.block_at(x, z);
      if (!block) continue;
      GridCell& cell = layer.cell_at(*block, x, z);
      --cell.object_count;
      std::vector<SpatialObject*>& list = cell.lists[object.type];
      const uint32_t position = object.slots[k];
      SpatialObject* last = list.back();
      if (last != &object) {
        // Removing A from [A, B, C] gives [C, B]. C may cover a different range, so the slot to
        // correct is worked out from C's own range.
        list[position] = last;
        last->slots[slot_of(*last, x, z)] = position;
      }
      list.pop_back();
      // The empty count rises only when this cell has just emptied, thanks to the short circuit.
      // With side 4, the block is released when it reaches 16.
      if (cell.object_count == 0 && ++block->empty_cells == layer.cells_per_block) {
        layer.release_block(x, z);
      }
    }
  }
  object.inserted = false;
  unlock();
}

void GridSpatialIndex::update(SpatialObject* object) {
  lock();
  const AABB& bounds = object->owner->get_aabb();
  const bool has_layer = object->layer >= 0 && object->layer < static_cast<int32_t>(layers_.size());
  const bool unbounded = object->owner->is_unbounded();
  // Refiling is needed only if the covered cells change or the node becomes bounded or unbounded.
  // With cells of 10 from origin 0, moving x from 12..18 to 13..19 stays in cell 1, while 15..21
  // adds cell 2.
  const bool refile =
      has_layer && (unbounded != object->unbounded ||
                    (!unbounded && filing_range(*layers_[object->layer], bounds) !=
                                       CellRange{object->x0, object->z0, object->x1, object->z1}));
  if (refile) {
    // Must come before file(), which overwrites the range and slots that locate the old entries.
    unfile(*object);
    object->bounds = bounds;
    file(*object);
  } else {
    object->bounds = bounds;
  }
  unlock();
}

void GridSpatialIndex::remove(SpatialObject* object) {
  if (!object) return;
  lock();
  unfile(*object);
  // Only the object pointer is cleared; the node keeps its index pointer, so a filed node is
  // recognized by its object.
  object->owner->set_spatial_object(nullptr);
  objects_.erase(object);
  // Deletes the object on return, so the caller's pointer is dead afterwards.
  std::unique_ptr<SpatialObject> owned(object);
  --object_count_;
  unlock();
}

void GridSpatialIndex::remove_node(VolumeNode* node) {
  // A node that belongs to another index or is not registered is left alone.
  if (node && node->get_spatial_index() == this && node->get_spatial_object()) {
    remove(node->get_spatial_object());
  }
}

// ---- queries ----

void GridSpatialIndex::begin_query(std::vector<VolumeNode*>* results) {
  // Append mode lasts for one query. It keeps the earlier results and the operation id, so nodes
  // already seen are not added again.
  if (append_) {
    append_ = false;
    return;
  }
  // A new id makes all earlier stamps stale without visiting the nodes.
  ++operation_id_;
  if (results) results->clear();
}

void GridSpatialIndex::search(const AABB* boxes, uint32_t box_count, int32_t type,
                              bool one_per_parent, Volume* volume, Sink& sink, int line) {
  CycleDebugger& timing = probe();
  timing.begin();
  const uint32_t op = operation_id_;
  for (size_t li = 0; li < layers_.size(); ++li) {
    const GridLayer& layer = *layers_[li];
    // A layer without lists for the type has nothing to give.
    if (type < 0 || type >= layer.types) continue;
    // Layers beyond box_count use the first box, so boxes must hold at least one even when
    // box_count is 0.
    const AABB& box = li < box_count ? boxes[li] : boxes[0];
    const CellRange r = layer.range_of(box);
    for (int32_t z = r.z0; z <= r.z1; ++z) {
      for (int32_t x = r.x0; x <= r.x1; ++x) {
        GridBlock* block = layer.block_at(x, z);
        if (!block) continue;
        for (SpatialObject* object : layer.cell_at(*block, x, z).lists[type]) {
          consider(*object, box, op, one_per_parent, volume, sink, line);
        }
      }
    }
  }
  // These objects are in no cell, so the walk above cannot reach them.
  for (SpatialObject* object : unbounded_) {
    if (object->type != type) continue;
    const auto li = static_cast<uint32_t>(object->layer);
    consider(*object, li < box_count ? boxes[li] : boxes[0], op, one_per_parent, volume, sink,
             line);
  }
  timing.end();
}

void GridSpatialIndex::consider(SpatialObject& object, const AABB& box, uint32_t op,
                                bool one_per_parent, Volume* volume, Sink& sink, int line) {
  VolumeNode* node = object.owner;
  if (!node->get_tree() || !node->is_visible() || node->get_spatial_index_operation_id() == op) {
    return;
  }
  // Stamped before the tests below, so a node that fails them is not tested again in its other
  // cells.
  node->set_spatial_index_operation_id(op);
  Node* parent = node->get_parent();
  // The parent carries this id once one of its children has been a hit, so later siblings are
  // passed over.
  if (one_per_parent && parent && parent->get_spatial_index_operation_id() == op) return;
  // Sharing a cell does not mean touching: cells are coarse, and edge cells also hold whatever
  // lies outside the grid.
  if (!node->get_aabb().intersects_with(box)) return;
  // The exact volume test comes last, on the few nodes that pass the box test.
  if (volume) {
    Volume* own = node->get_volume();
    if (!own || !VolumeIntersection::test(*volume, *own)) return;
  }
  sink.add(node);
  if (parent) {
    parent->set_spatial_index_operation_id(op);
  } else {
    // A node without a parent still counts as a hit; only the parent's stamp is skipped.
    log_message(std::string("Volume Node ") + name_of(node) +
                    " has a NULL parent, the line "
                    "'parent_volume_node->set_spatial_index_operation_id(" +
                    std::to_string(op) + ")' could not be executed\n",
                QUERY_MODULE, Logger::ERROR_SEVERE, SOURCE, line);
  }
}

const std::vector<VolumeNode*>& GridSpatialIndex::query_box(const AABB& box, int32_t type,
                                                            bool one_per_parent) {
  lock();
  begin_query(&results_);
  Sink sink;
  sink.vector = &results_;
  search(&box, 1, type, one_per_parent, nullptr, sink, 670);
  unlock();
  // The reference is to a shared vector that a later box or array query clears or extends.
  // query_box_copy gives a result that lasts.
  return results_;
}

uint32_t GridSpatialIndex::query_layer_boxes(VolumeNode** array, uint32_t maximum,
                                             const AABB* boxes, uint32_t box_count, int32_t type,
                                             bool one_per_parent) {
  if (!boxes || (!array && maximum > 0)) return 0;
  lock();
  // Clears results_ too, although the hits go to the array, so an earlier query_box result is
  // emptied unless appending.
  begin_query(&results_);
  Sink sink;
  sink.array = array;
  sink.maximum = maximum;
  search(boxes, box_count, type, one_per_parent, nullptr, sink, 804);
  unlock();
  // A result equal to maximum may mean that further hits were dropped.
  return sink.count;
}

const std::vector<VolumeNode*>& GridSpatialIndex::query_volume(Volume& volume, int32_t type,
                                                               const AABB* box,
                                                               bool one_per_parent) {
  lock();
  if (volume_results_.capacity() < RESERVED_RESULTS) volume_results_.reserve(RESERVED_RESULTS);
  begin_query(&volume_results_);
  // A given box replaces the volume's own bounds as the search area; hits must then meet both the
  // box and the volume.
  const AABB area = box ? *box : volume.get_aabb();
  Sink sink;
  sink.vector = &volume_results_;
  search(&area, 1, type, one_per_parent, &volume, sink, 670);
  unlock();
  // Held apart from results_, so box queries leave this result intact.
  return volume_results_;
}

uint32_t GridSpatialIndex::query_volume_array(VolumeNode** array, uint32_t maximum, Volume& volume,
                                              int32_t type, const AABB* box, bool one_per_parent) {
  if (!array && maximum > 0) return 0;
  lock();
  begin_query(&results_);
  const AABB area = box ? *box : volume.get_aabb();
  Sink sink;
  sink.array = array;
  sink.maximum = maximum;
  search(&area, 1, type, one_per_parent, &volume, sink, 1034);
  unlock();
  return sink.count;
}

std::vector<VolumeNode*> GridSpatialIndex::query_box_copy(AABB box, int32_t type) {
  lock();
  // Copied while the lock is held, before another thread's query can change the shared vector.
  std::vector<VolumeNode*> copy = query_box(box, type, false);
  unlock();
  return copy;
}

// ---- statistics ----

uint64_t GridSpatialIndex::count_slots() const {
  uint64_t n = 0;
  for (const auto& layer : layers_) {
    for (const auto& block : layer->blocks) {
      if (!block) continue;
      for (const GridCell& cell : block->cells) {
        // Counts reserved room rather than entries. Blocks waiting in the free queue are not
        // included.
        for (const auto& list : cell.lists) n += list.capacity();
      }
    }
  }
  return n;
}

uint64_t GridSpatialIndex::count_entries() const {
  uint64_t n = 0;
  for (const auto& layer : layers_) {
    for (const auto& block : layer->blocks) {
      if (!block) continue;
      for (const GridCell& cell : block->cells) {
        // Counts one entry per covered cell, so an object over 2 by 3 cells adds 6. Unbounded
        // objects add none.
        for (const auto& list : cell.lists) n += list.size();
      }
    }
  }
  return n;
}

}  // namespace Scene
