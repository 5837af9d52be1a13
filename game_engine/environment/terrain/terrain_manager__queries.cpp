// The terrain manager's queries, the pick ray, the debug switches, the
// collision probe of load requests and the map objects of arriving regions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core_engine/math/volumes/aabb.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/scenegraph/height_map_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "game_engine/environment/terrain/collision_buffer.h"
#include "game_engine/environment/terrain/map_manager.h"
#include "game_engine/environment/terrain/map_object_node.h"
#include "game_engine/environment/terrain/mesh_generator.h"
#include "game_engine/environment/terrain/terrain_manager.h"
#include "game_engine/environment/terrain/terrain_region.h"

namespace Terrain {

namespace {

// A missing GlobalVars instance and an unset variable both read as 0, so a debug switch that was
// never set counts as off.
int int_variable(const char* name) {
  GlobalVars* v = GlobalVars::get_instance();
  return v && v->is_var(name) ? v->get_int_var(name) : 0;
}

void set_int_variable(const char* name, int value) {
  if (GlobalVars* v = GlobalVars::get_instance()) v->set_int_var(name, value);
}

// A probe result the switch applies to.
bool switchable(Scene::VolumeNode* node) {
  // The null test has to come first, as the rest is asked of the node itself. A node that is
  // hidden, has no volume, or neither has nor owns an original volume keeps its active state
  // through the probe.
  return node && node->is_visible() && node->get_volume() &&
         (node->get_original_volume() || node->owns_original_volume());
}

}  // namespace

// ---- queries ----

float TerrainManager::get_height(float x, float z) {
  return map_manager_ ? map_manager_->get_mesh_generator().get_height(x, z) : 0.0f;
}

Vector3D TerrainManager::get_normal(float x, float z) {
  // Without a map manager the ground counts as flat: the normal points straight up, matching the
  // height of 0 from get_height.
  return map_manager_ ? map_manager_->get_mesh_generator().get_normal(x, z)
                      : Vector3D(0.0f, 1.0f, 0.0f);
}

Vector3D TerrainManager::get_normal(const Vector2D& position) {
  return get_normal(position.x, position.y);
}

std::vector<int32_t> TerrainManager::get_zones(float x, float z) {
  return map_manager_ ? map_manager_->get_mesh_generator().get_zones(x, z) : std::vector<int32_t>{};
}

std::vector<int32_t> TerrainManager::get_zones(const Vector2D& position) {
  return get_zones(position.x, position.y);
}

int32_t TerrainManager::get_zones(float x, float z, int32_t* buffer, int32_t max) {
  if (!buffer || max <= 0) return 0;
  const std::vector<int32_t> ids = get_zones(x, z);
  // The smaller count is taken in size_t before narrowing. With 5 zones and a max of 3, the first
  // 3 ids are copied and 3 is returned, so a caller can't tell that the list was cut.
  const auto n = static_cast<int32_t>(std::min<size_t>(ids.size(), static_cast<size_t>(max)));
  std::copy_n(ids.begin(), n, buffer);
  return n;
}

bool TerrainManager::is_below_water(const Vector3D& position) {
  TerrainWorldMap* world = get_world_map();
  // The level itself counts as below water; without a world map nothing does.
  return world && position.y <= static_cast<float>(world->get_water_level());
}

bool TerrainManager::is_deeper_than(float depth, const Vector3D& position) {
  TerrainWorldMap* world = get_world_map();
  if (!world) return false;
  const auto level = static_cast<float>(world->get_water_level());
  // The second test matters for a negative depth. With level 10 and depth -5, a y of 12 passes the
  // first test (12 < 15) but lies above the water, so the answer is false.
  return position.y < level - depth && position.y <= level;
}

bool TerrainManager::is_outside_current_region(const Vector3D& position) {
  const Point2D region = region_of(position);
  const Point2D current = get_current_region();
  if (region.x != current.x) return true;
  return region.y != current.y;
}

Vector3D TerrainManager::get_region_origin_offset() {
  TerrainWorldMap* world = get_world_map();
  // All three components carry the marker, which a caller has to test for before using the result
  // as an offset.
  if (!world) return Vector3D(kNoWorldOffset, kNoWorldOffset, kNoWorldOffset);
  // World length of one region side. With a cell size of 2 and 64 cells per region s is 128, and a
  // previous region of (3, 1) gives the offset (-384, 0, -128).
  const float s =
      static_cast<float>(world->get_cell_size()) * static_cast<float>(world->get_region_size());
  Point2D previous;
  {
    // The lock covers just the copy, so both coordinates come from the same update.
    MutexLock hold(mutex_);
    previous = previous_current_region_;
  }
  return Vector3D(-static_cast<float>(previous.x) * s, 0.0f, -static_cast<float>(previous.y) * s);
}

MapobjectInstance* TerrainManager::get_map_object_placement(uint32_t id) {
  if (!map_manager_) return nullptr;
  // The id packs grid x in the top 8 bits, grid z in the next 8 and the object index in the 9 bits
  // from bit 7 up; the low 7 bits are ignored here. 0x03050280 gives x 3, z 5 and index 5.
  const auto grid_x = static_cast<int32_t>(id >> 24);
  const auto grid_z = static_cast<int32_t>((id >> 16) & 0xFFu);
  const auto index = static_cast<int32_t>((id >> 7) & 0x1FFu);
  CountedPtr<RegionBase> base = map_manager_->get_mesh_generator().find_region_base(grid_x, grid_z);
  // The 9 index bits reach 511 whatever the region holds, so the index is checked against the real
  // object count.
  if (!base || index >= base->get_object_count()) return nullptr;
  return base->get_object(index);
}

MapObjectNode* TerrainManager::get_map_object_node(uint32_t id) {
  // The grid lock is not taken under the manager's mutex.
  MapobjectInstance* placement = get_map_object_placement(id);
  if (!placement) return nullptr;
  MutexLock hold(mutex_);
  auto it = regions_.find(
      region_key(static_cast<int32_t>(id >> 24), static_cast<int32_t>((id >> 16) & 0xFFu)));
  if (it == regions_.end()) return nullptr;
  for (const TerrainRegion::MapObject& entry : it->second->map_objects) {
    // Entries are matched by the placement record's address, not by the id, so the record must be
    // the same instance that the region base holds.
    if (entry.record.get() == placement) return entry.node;
  }
  return nullptr;
}

bool TerrainManager::build_ground_mesh(float x, float z, Mesh* mesh, const Matrix4D& matrix,
                                       bool flat, float size, float angle, float y) {
  // False means that the mesh was left untouched, here as well as when the grid is busy below.
  if (!map_manager_ || !mesh || int_variable("dbg_disable_ground_meshes") != 0) return false;
  MeshGenerator& generator = map_manager_->get_mesh_generator();
  Mutex& grid = generator.get_grid_mutex();
  // A busy grid is not waited for, so the caller is not stalled behind another thread's work and
  // may ask again later.
  if (!grid.try_lock()) return false;
  // The lock is recursive: the generator takes it again inside.
  generator.build_ground_patch(mesh, Vector3D(x, y, z), matrix, flat, size, angle);
  grid.unlock();
  return true;
}

bool TerrainManager::pick(const Vector3D& origin, Vector3D& direction, Vector3D& out) {
  // The caller's direction is rescaled in place to the pick length. kNormalE keeps a zero vector
  // from dividing by zero; it then stays zero.
  direction = direction * (kPickLength / (direction.length() + kNormalE));
  auto* physics = scene_graph_
                      ? dynamic_cast<Scene::PhysicsProcessorBullet*>(scene_graph_->get_physics())
                      : nullptr;
  // A scene without a Bullet processor counts as a miss, and on a miss out keeps its old value.
  if (!physics || !physics->ray_test(origin, direction, nullptr, 0)) return false;
  out = physics->get_last_collision().contact_point;
  return true;
}

// ---- debug switches ----

void TerrainManager::set_wireframe(int32_t value) {
  set_int_variable("vg_wireframe_mode", value);
}

void TerrainManager::toggle_wireframe() {
  // Any value below 1 switches to 1 and any other to 0, so a mode of 2 is turned off rather than
  // stepped on.
  set_int_variable("vg_wireframe_mode", int_variable("vg_wireframe_mode") < 1 ? 1 : 0);
}

void TerrainManager::toggle_region_borders() {
  // The new value is derived from the member, not from the variable, so two calls before the
  // member changes write the same value.
  set_int_variable("vg_show_region_borders", show_region_borders_ ? 0 : 1);
}

void TerrainManager::toggle_subregion_borders() {
  set_int_variable("vg_show_subregion_borders", show_subregion_borders_ ? 0 : 1);
}

// ---- the collision probe ----

void TerrainManager::update_collision_area(const Vector3D& position) {
  // Whether a probe is due is decided under the mutex; the queries and the node switching then run
  // without it.
  bool due = false;
  {
    MutexLock hold(mutex_);
    const Vector3D d = position - last_probe_position_;
    // A negative x in the stored position forces a probe at any distance. The stored position
    // moves on only when a probe falls due, so small steps add up until they exceed
    // kProbeDistance.
    if (last_probe_position_.x < 0.0f || d.length() > kProbeDistance) {
      probe_due_ = true;
      last_probe_position_ = position;
    }
    Scene::GridSpatialIndex* index = scene_graph_ ? scene_graph_->get_spatial_index() : nullptr;
    // While there is no spatial index the flag stays set, so the probe is made up for once an
    // index exists, even if the position has not moved.
    if (index && probe_due_) {
      probe_due_ = false;
      due = true;
    }
  }
  if (!due) return;
  Scene::GridSpatialIndex* index = scene_graph_->get_spatial_index();
  ++probe_queries_;
  std::vector<Scene::VolumeNode*> found(kProbeMaxNodes);
  const uint32_t layers = index->get_layer_count();
  std::vector<AABB> boxes;
  boxes.reserve(layers);
  for (uint32_t i = 0; i < layers; ++i) {
    // Each layer gets its own cube centred on the position. A cell size of 10 with a margin of 2,
    // say, gives a half side of 12 and a cube 24 wide.
    const float half = index->get_layer(i).cell_size + kProbeLayerMargin;
    boxes.emplace_back(position - Vector3D(half, half, half), 2.0f * half, 2.0f * half,
                       2.0f * half);
  }
  if (!boxes.empty()) {
    const uint32_t n =
        index->query_layer_boxes(found.data(), kProbeMaxNodes, boxes.data(),
                                 static_cast<uint32_t>(boxes.size()), kProbeSpatialType, false);
    for (uint32_t k = 0; k < n; ++k) {
      // Everything around is switched off first and the near nodes are switched on again below. In
      // the reverse order this pass would undo the other.
      if (switchable(found[k])) found[k]->set_active(false);
    }
  }
  GlobalVars* v = GlobalVars::get_instance();
  // A missing variable gives radius 0, which skips the second pass and leaves the nodes found
  // above inactive.
  const float r = v && v->is_var("vg_collision_load_radius")
                      ? v->get_float_var("vg_collision_load_radius")
                      : 0.0f;
  if (r > 0.0f) {
    const AABB cube(position - Vector3D(r, r, r), 2.0f * r, 2.0f * r, 2.0f * r);
    const uint32_t n =
        index->query_layer_boxes(found.data(), kProbeMaxNodes, &cube, 1, kProbeSpatialType, false);
    for (uint32_t k = 0; k < n; ++k) {
      if (switchable(found[k])) found[k]->set_active(true);
    }
  }
}

// ---- map objects of arriving regions ----

void TerrainManager::map_objects_arrived(
    const std::vector<Point2D>& regions,
    const std::vector<CountedPtr<MapobjectInstance>>& records) {
  CollisionBuffer collisions;
  bool collisions_tried = false;
  // Region k belongs to record k; a surplus in the longer list is ignored.
  const size_t count = std::min(regions.size(), records.size());
  for (size_t k = 0; k < count; ++k) {
    const CountedPtr<MapobjectInstance>& record = records[k];
    if (!record) continue;
    TerrainRegion* region = find_region(regions[k].x, regions[k].y);
    if (!region) continue;
    RegionBase* base = region->region_base.get();
    if (!collisions_tried && base && !editor_grids_ && !base->get_extra_data().empty()) {
      // The first region with a buffer serves the whole batch.
      collisions_tried = true;
      if (!collisions.decompress(base->get_extra_data())) {
        log_message(CollisionBuffer::kCorrupted, "", Logger::ERROR_SEVERE, __FILE__, __LINE__);
      }
    }
    const float x = record->get_local_x(), z = record->get_local_z();
    // Ground height under the object, to which the record's own offset is added: ground 12 and
    // offset 0.5 place the node at 12.5. Without a base the ground is 0.
    const float ground = base ? triangle_height(*base, x, z) : 0.0f;
    MapObjectNode* node = create_map_object_node(record.get());
    if (collisions.is_present()) collisions.read_entries(node->collision_blobs);
    node->set_position(Vector3D(x, ground + record->get_height_offset(), z));
    if (base) node->unpack_collisions(*base);
    const bool dynamic = record->get_properties().is_var("dob_name");
    {
      MutexLock hold(mutex_);
      // The entry is listed before the node is queued, so the region already knows the node when
      // it enters the scene.
      region->map_objects.push_back(TerrainRegion::MapObject{node, record, dynamic});
    }
    queue_add_scene_node(node, region->get_height_map_node());
  }
  collisions.report();
}

}  // namespace Terrain
