/*
 * Builds and tears down a scene and keeps its lookup tables. The constructor makes the optional
 * index before the root, then enters the graph in a process-wide registry that the destructor
 * leaves last. Rooms are found by id but hang in the tree under the root. Dynamic nodes carry
 * their own position in the physics list, so adding and removing them needs no search.
 */
#include "core_engine/scene/logic/scenegraph/scene_graph.h"

#include <algorithm>
#include <utility>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/height_map_node.h"
#include "core_engine/scene/logic/scenegraph/physics_processor.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"

namespace Scene {

namespace {

const char* const MODULE = "Scene Graph";
const char* const SOURCE = "core_engine/scene/logic/scenegraph/scene_graph";
constexpr int32_t INDEX_TYPES = 4;

// A function-local static is built on first use, so a scene graph made during static
// initialization finds it ready.
std::vector<SceneGraph*>& registry() {
  static std::vector<SceneGraph*> scene_graphs;
  return scene_graphs;
}

}  // namespace

SceneGraph::SceneGraph(bool with_spatial_index, float cell_size, int32_t origin_x, int32_t origin_z,
                       int32_t extent_x, int32_t extent_z, int32_t cells_per_block_side) {
  rooms_.max_load_factor(1.0f);
  if (with_spatial_index) {
    spatial_index_ = std::make_unique<GridSpatialIndex>(cell_size, INDEX_TYPES, origin_x, origin_z,
                                                        extent_x, extent_z, cells_per_block_side);
  }
  root_ = std::make_unique<RootNode>(this);
  registry().push_back(this);
}

SceneGraph::~SceneGraph() {
  if (physics_) physics_->release_probe();
  // The tree goes while the index and the processor still exist, so nodes can leave both as they
  // are destroyed. reset() clears the pointer before deleting, so get_root_node() already answers
  // null meanwhile.
  root_.reset();
  physics_.reset();
  spatial_index_.reset();
  std::erase(registry(), this);
}

const std::vector<SceneGraph*>& SceneGraph::get_scene_graphs() {
  return registry();
}

void SceneGraph::set_spatial_index(std::unique_ptr<GridSpatialIndex> index) {
  spatial_index_ = std::move(index);
}

void SceneGraph::set_physics(PhysicsProcessor* physics) {
  // Resetting to the pointer already held would delete the processor and keep a dangling pointer.
  if (physics_.get() != physics) physics_.reset(physics);
}

void SceneGraph::drop_physics(PhysicsProcessor* physics) {
  if (physics_.get() == physics) static_cast<void>(physics_.release());
}

RoomNode* SceneGraph::get_room(int32_t id) const {
  // Room zero may have come through set_room_zero, which makes no entry in the map.
  if (id == 0) return room_zero_;
  const auto it = rooms_.find(id);
  return it == rooms_.end() ? nullptr : it->second;
}

RoomNode* SceneGraph::create_room(int32_t id) {
  if (rooms_.count(id)) return nullptr;
  auto* room = new RoomNode;
  rooms_.emplace(id, room);
  room->set_room_id(id);
  root_->add_child(room, true);
  if (id == 0) room_zero_ = room;
  return room;
}

void SceneGraph::set_room_zero(RoomNode* room) {
  if (room_zero_) {
    // The message does not stop the call: the new room still takes the place of the old one.
    log_message("Trying to set room zero again!!\n", MODULE, Logger::ERROR_MINOR, SOURCE, 179);
  }
  room_zero_ = room;
  if (room) root_->add_child(room, true);
}

void SceneGraph::add_physics_node(DynamicObjectNode* node) {
  // An index of -1 means not listed, so adding a node twice has no effect.
  if (node->get_physics_index() != -1) return;
  node->set_physics_index(static_cast<int32_t>(physics_nodes_.size()));
  physics_nodes_.push_back(node);
}

void SceneGraph::remove_physics_node(DynamicObjectNode* node) {
  const int32_t i = node->get_physics_index();
  // Only a node listed where it says it is: another removal would move
  // someone else's entry.
  if (i < 0 || static_cast<size_t>(i) >= physics_nodes_.size() || physics_nodes_[i] != node) {
    return;
  }
  // The last entry fills the gap: removing A from [A, B, C] gives [C, B], with C now at index 0.
  // If the node is itself last, it is written over itself, which is why its index becomes -1 only
  // at the end.
  DynamicObjectNode* last = physics_nodes_.back();
  physics_nodes_[i] = last;
  last->set_physics_index(i);
  physics_nodes_.pop_back();
  node->set_physics_index(-1);
}

DynamicObjectNode* SceneGraph::create_dynamic_object_node() {
  return new DynamicObjectNode;
}

HeightMapNode* SceneGraph::create_height_map_node() {
  return new HeightMapNode;
}

StaticObjectNode* SceneGraph::create_static_object_node() {
  return new StaticObjectNode;
}

VolumeNode* SceneGraph::create_plain_volume_node(bool register_node) {
  auto* node = new VolumeNode;
  if (register_node) {
    if (spatial_index_) {
      spatial_index_->insert(node);
    } else {
      // The node is still made and returned, just not filed.
      log_message("Scene graph without spatial index cannot file a node\n", MODULE,
                  Logger::ERROR_MINOR, SOURCE, __LINE__);
    }
  }
  return node;
}

}  // namespace Scene
