/*
 * Builds the mesh slots of one map object and tracks when the last missing mesh has come in.
 * setup_from_template fills what it can at once and subscribes to the mesh manager for the rest;
 * mesh_arrived fills a slot on either path, and check_ready tells the owner and emits the loaded
 * signal once awaited_ is down to zero. requested_ records the uses taken from the mesh manager,
 * and clear_slots gives them back before a rebuild or destruction. A locked registry of live nodes
 * serves find_by_id.
 */
#include "game_engine/environment/terrain/map_object_node.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/scene/logic/physics_processor/collision_group.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/environment/terrain/hour_signal_source.h"
#include "game_engine/environment/terrain/map_object_node_owner.h"
#include "game_engine/environment/terrain/types/region_base.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "MapObjectNode";

// The live nodes, for find_by_id from any thread.
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<MapObjectNode*>& registry() {
  static std::vector<MapObjectNode*> nodes;
  return nodes;
}

}  // namespace

MapObjectNode::MapObjectNode(MapobjectInstance* data, MapObjectNodeOwner* owner,
                             Scene::SceneGraph* graph)
    : data_(data), owner_(owner), graph_(graph) {
  {
    std::lock_guard<std::mutex> hold(registry_mutex());
    registry().push_back(this);
  }
  connect_hours();
  if (data_ && data_->get_base_template()) {
    template_ = data_->get_base_template();
    // With every mesh at hand this reaches map_object_node_ready, so the owner can be called with
    // the node before its constructor has returned.
    setup_from_template();
  }
}

MapObjectNode::~MapObjectNode() {
  {
    // The node leaves the registry first, so find_by_id cannot return it while the rest is torn
    // down.
    std::lock_guard<std::mutex> hold(registry_mutex());
    std::vector<MapObjectNode*>& nodes = registry();
    nodes.erase(std::remove(nodes.begin(), nodes.end(), this), nodes.end());
  }
  for (sigc::connection& c : hour_connections_) c.disconnect();
  clear_slots();
}

MapObjectNode* MapObjectNode::find_by_id(uint32_t id) {
  // The lock covers the search only; the caller must see to it that the node outlives its use of
  // the pointer. With duplicate ids the oldest node is found.
  std::lock_guard<std::mutex> hold(registry_mutex());
  for (MapObjectNode* node : registry()) {
    if (node->data_ && node->data_->get_id() == id) return node;
  }
  return nullptr;
}

int32_t MapObjectNode::get_template_id() const {
  return template_ ? template_->get_resource_id() : -1;
}

void MapObjectNode::connect_hours() {
  EntityManager* entities = EntityManager::get_instance();
  Entity* world = entities ? entities->get_entity("world_map", 0) : nullptr;
  auto* hours = dynamic_cast<HourSignalSource*>(world);
  if (!hours) return;
  // The handlers capture this, so the destructor has to disconnect them. night_ stays false until
  // "night" first fires.
  hour_connections_.push_back(hours->at_time("day").connect([this] { night_ = false; }));
  hour_connections_.push_back(hours->at_time("night").connect([this] { night_ = true; }));
}

void MapObjectNode::set_template(MapobjectTemplate* mapobject_template) {
  template_ = mapobject_template;
  template_set_.emit();
}

void MapObjectNode::clear_slots() {
  MeshManager* meshes = MeshManager::get_singleton_instance();
  for (Pending& pending : requested_) {
    pending.connection.disconnect();
    // Pairs with get_mesh in setup_from_template: one release for each recorded entry, even if two
    // slots share an id.
    if (meshes) meshes->release_mesh(pending.resource_id);
  }
  requested_.clear();
  sources_.clear();
  waiting_.clear();
  awaited_ = 0;
}

void MapObjectNode::setup_from_template() {
  clear_slots();
  for (size_t i = 0; i < slots.size(); ++i) set_mesh(nullptr, i);
  slots.clear();
  // owner_told_ is left alone, so a rebuild emits the loaded signal again but does not tell the
  // owner twice.
  loaded_ = false;
  if (!template_) return;
  const int32_t count = template_->get_mesh_count();
  sources_.assign(static_cast<size_t>(count), nullptr);
  waiting_.assign(static_cast<size_t>(count), false);
  MeshManager* meshes = MeshManager::get_singleton_instance();
  for (int32_t i = 0; i < count; ++i) {
    const auto index = static_cast<size_t>(i);
    set_mesh_transform(template_->get_mesh_matrix(i), index);
    if (Mesh* mesh = template_->get_mesh_object(i)) {
      mesh_arrived(index, mesh);
      continue;
    }
    const int32_t id = template_->get_mesh_resource_id(i);
    // A slot without a mesh id is not awaited, so it does not hold up readiness.
    if (id == -1) continue;
    if (!meshes) {
      log_message("No mesh manager for mesh " + std::to_string(id) + " of map object " +
                      std::to_string(get_template_id()) + "\n",
                  kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
      continue;
    }
    Mesh* mesh = meshes->get_mesh(id);
    Pending pending{id, {}};
    if (meshes->is_really_loaded(id)) {
      requested_.push_back(pending);
      mesh_arrived(index, mesh);
      continue;
    }
    MeshManager::LoadedSignal* arrived = meshes->get_mesh_loaded_signal(id);
    if (arrived) {
      // Counts only the slots still missing: of three meshes, one held by the template, one
      // already loaded and one on its way, awaited_ ends at 1 and the node becomes ready when that
      // one arrives.
      waiting_[index] = true;
      ++awaited_;
      pending.connection =
          arrived->connect([this, index](Mesh* loaded) { mesh_arrived(index, loaded); });
    }
    requested_.push_back(pending);
  }
  check_ready();
}

void MapObjectNode::mesh_arrived(size_t index, Mesh* mesh) {
  if (index >= sources_.size()) return;
  sources_[index] = mesh;
  set_mesh(mesh, index);
  // Slots filled during setup stop here and leave readiness to the check after the loop. A mesh
  // announced twice replaces the slot's mesh but does not lower awaited_ again, which would wrap
  // below zero.
  if (!waiting_[index]) return;
  waiting_[index] = false;
  --awaited_;
  check_ready();
}

void MapObjectNode::check_ready() {
  if (loaded_ || awaited_ > 0) return;
  // Set before the owner and the listeners are called, so a nested check_ready does nothing.
  loaded_ = true;
  if (owner_ && !owner_told_) {
    owner_told_ = true;
    owner_->map_object_node_ready(*this);
  }
  loaded_signal_.emit();
}

bool MapObjectNode::trigger_event(int32_t) {
  return false;
}

void MapObjectNode::hide(bool on) {
  for (size_t i = 0; i < slots.size(); ++i) set_mesh_visible(i, !on);
}

std::string MapObjectNode::get_dob_name(size_t index) const {
  if (!template_) return {};
  const DynamicDataStruct* properties = template_->get_mesh_properties(static_cast<int32_t>(index));
  const DynamicDataStruct::Var* name = properties ? properties->lookup(kDobName) : nullptr;
  return name && name->type() == DynamicDataStruct::T_STRING ? std::string(name->c_str())
                                                             : std::string();
}

void MapObjectNode::unpack_collisions(RegionBase& region) {
  if (!graph_) {
    log_message("unpack_collisions without a scene graph\n", kModule, Logger::ERROR_MINOR, __FILE__,
                __LINE__);
    return;
  }
  CountedPtr<Scene::CollisionGroup> group = region.get_collision_group();
  std::vector<Volume*> volumes;
  // A mesh that has not arrived is null here and adds no volumes, so the call belongs after the
  // node is loaded.
  for (Mesh* mesh : sources_) {
    if (!mesh) continue;
    MeshUtils::get_influence_volumes(kCollisionArea, *mesh, volumes);
    for (Volume* volume : volumes) {
      // Each collision node gets a clone of its own, leaving the mesh's volume alone; release
      // hands the clone over to the node.
      std::unique_ptr<Volume> copy = volume->clone();
      if (!copy) continue;
      Scene::StaticCollisionVolumeNode* node = graph_->create_static_collision_volume_node(false);
      node->set_original_own_volume(copy.release());
      add_child(node, true);
      group->add(node);
    }
  }
}

}  // namespace Terrain
