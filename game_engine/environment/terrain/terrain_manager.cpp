/*
 * Streams terrain regions around a requested position and joins them to the scene, splitting the
 * work over two job queues. Load requests and the map manager's signals feed the internal queue,
 * whose passes build the region records; changes to the live scene go to the external queue, which
 * the frame handler runs. The region table, waiting requests, notifications and current region are
 * shared under mutex_, and each queue has its own mutex. A load runs from LOAD through INIT to
 * NOTIFY_COMPLETION, and then a REGION_LOAD_FINISHED note tells the frame handler to attach the
 * regions. creation_notify comes first, then set_world_map_id; until that map has arrived and the
 * old regions are unloaded, load requests only wait.
 */
#include "game_engine/environment/terrain/terrain_manager.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/thread_number.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/height_map_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/environment/deferred_lights_custom_renderer.h"
#include "game_engine/environment/terrain/clipmaps_custom_renderer.h"
#include "game_engine/environment/terrain/cluster_obj_system.h"
#include "game_engine/environment/terrain/cluster_object_node.h"
#include "game_engine/environment/terrain/map_manager.h"
#include "game_engine/environment/terrain/map_object_node.h"
#include "game_engine/environment/terrain/mesh_generator.h"
#include "game_engine/environment/terrain/subregion_node.h"
#include "game_engine/environment/terrain/terrain_custom_renderer.h"
#include "game_engine/environment/terrain/terrain_layer_types.h"
#include "game_engine/environment/terrain/terrain_region.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "game_engine/environment/terrain/types/zone_grid.h"

namespace Terrain {

namespace {

bool same(const Point2D& a, const Point2D& b) {
  return a.x == b.x && a.y == b.y;
}

GlobalVars* vars() {
  return GlobalVars::get_instance();
}

// The fallback covers both a missing variable and a missing GlobalVars instance, so callers need
// no check of their own.
int int_var(const char* name, int fallback = 0) {
  GlobalVars* v = vars();
  return v && v->is_var(name) ? v->get_int_var(name) : fallback;
}

// The registry holds the creator's reference while a renderer exists;
// without one the holder takes it over.
template <typename T>
CountedPtr<T> hold_renderer(T* made) {
  return Renderizer::get_instance() ? CountedPtr<T>(made) : CountedPtr<T>::adopt(made);
}

}  // namespace

TerrainManager::TerrainManager() {
  regions_.max_load_factor(1.0f);
}

// The order matters. The thread stops first, so nobody else works on the queues; then signals and
// timer go, so no new jobs arrive; then the queued jobs are settled while the region records they
// point into still exist; only then do the records go, and after them the renderers, the map
// manager and the world map.
TerrainManager::~TerrainManager() {
  stop_and_flush();
  for (sigc::connection& c : connections_) c.disconnect();
  subregion_connection_.disconnect();
  timer_.stop();
  cluster_objects_.reset();
  // A manager that never went through creation_notify holds no reference and must not give one
  // back.
  if (layer_types_) TerrainLayerTypes::release();
  layer_types_ = nullptr;
  {
    MutexLock hold(internal_queue_mutex_);
    // A KILL still waiting here loses nothing: its region is still in the table and is destroyed
    // with it below.
    for (TerrainJob* job : internal_queue_) free_job(job, true);
    internal_queue_.clear();
  }
  {
    MutexLock hold(external_queue_mutex_);
    // Nodes still on their way to a record's tree join it, so that the
    // records' destruction below takes them too.
    for (TerrainJob* job : external_queue_) free_job(job, true);
    external_queue_.clear();
  }
  {
    MutexLock hold(internal_queue_mutex_);
    regions_.clear();
  }
  clipmaps_.reset();
  terrain_renderer_.reset();
  deferred_lights_.reset();
  flat_material_.reset();
  map_manager_.reset();
  zone_grid_.reset();
  world_map_.reset();
}

std::unique_ptr<Entity> TerrainManager::create() {
  return std::make_unique<TerrainManager>();
}

// ---- creation ----

void TerrainManager::register_message_handlers() {
  ThreadedEntity::register_message_handlers();
}

// Map manager, flags and shared registries are set up before the timer and the thread start, since
// frame_handler and thread_iteration read them from their first run on.
void TerrainManager::creation_notify(Message* init_msg) {
  ThreadedEntity::creation_notify(init_msg);
  {
    MutexLock hold(mutex_);
    // The same value region_of gives when it cannot place a position, so such a position counts as
    // the current region and starts no load.
    current_region_ = Point2D(-1, -1);
  }
  map_manager_ = std::make_unique<MapManager>();
  if (init_msg && init_msg->is_var("zone_list")) {
    zone_list_ = init_msg->get_dynamic_data_struct_var("zone_list");
  }
  drain_mode_ = false;
  // Only the value 1 turns loading off; an unset variable reads as 0 and leaves it on.
  loading_enabled_ = int_var("cl_disable_terrain_loading") != 1;
  load_started_ = false;
  load_in_progress_ = false;
  map_objects_enabled_ = true;
  show_region_borders_ = int_var("vg_show_region_borders") == 1;
  show_subregion_borders_ = int_var("vg_show_subregion_borders") == 1;
  show_dynamic_mapobjects_ = int_var("vg_show_dynamic_mapobjects") == 1;

  if (GlobalVars* v = vars()) {
    for (const char* name : kFollowedVariables) {
      // The lambda keeps the bare name pointer, so the entries of kFollowedVariables must outlive
      // the connection. The destructor disconnects what is collected here.
      connections_.push_back(v->get_variable_signal(name).connect(
          [this, name](const char*) { on_variable_changed(name); }));
    }
  }

  cluster_objects_ = ClusterObjSystem::acquire();
  layer_types_ = TerrainLayerTypes::acquire();
  timer_.set_name(kTimerName);
  timer_.set_wait_time(1);
  timer_.set_retrigger_interval(1);
  timer_.event.connect([this] { frame_handler(); });
  timer_.start();

  start_thread();
  add_immediate_message_handler(kReloadAmbientSounds, &TerrainManager::on_reload_ambient_sounds);

  clipmaps_ = hold_renderer(new ClipmapsCustomRenderer(this));
  terrain_renderer_ = hold_renderer(new TerrainCustomRenderer());
  Renderizer* renderer = Renderizer::get_instance();
  // The deferred lights need a shader model strictly above the constant, and a renderer; otherwise
  // deferred_lights_ stays empty.
  if (renderer && renderer->shader_model > kDeferredLightsShaderModel) {
    deferred_lights_ = hold_renderer(new DeferredLightsCustomRenderer());
  }
  if (renderer) flat_material_ = renderer->create_material(kFlatMaterialName);
}

// Room 0 becomes the parent of the region nodes once a load finishes. A null graph clears both
// pointers, and build_record then makes its nodes without a graph.
void TerrainManager::set_scene_graph(Scene::SceneGraph* graph) {
  scene_graph_ = graph;
  room_ = graph ? graph->get_room(0) : nullptr;
}

// The first call finds or creates the resource loader and connects all signals; later calls only
// pass on the new id and request its map. If no loader can be had, it logs and returns before the
// id is changed.
void TerrainManager::set_world_map_id(int32_t id) {
  if (!map_manager_) map_manager_ = std::make_unique<MapManager>();
  TerrainResourceLoader* loader = get_loader();
  if (!loader) {
    EntityManager* entities = EntityManager::get_instance();
    const char* name = TerrainResourceLoader::kTypeName;
    Entity* found = entities ? entities->get_entity(name, 0) : nullptr;
    if (!found && entities) {
      // A registered type is created by the entity manager itself; otherwise an instance made here
      // is handed to it.
      if (entities->is_entity_type(name)) {
        entities->initialize_entity(name, 0, name, nullptr);
        found = entities->get_entity(name, 0);
      } else {
        auto made = std::make_unique<TerrainResourceLoader>();
        // The unique_ptr gives the loader up only once it is registered; after a result of -1 it
        // still owns the loader and deletes it.
        if (entities->initialize_entity(name, 0, "", nullptr, made.get()) != -1) {
          found = made.release();
        }
      }
    }
    // The cast yields null both for a missing entity and for one of another type, so a single
    // check covers the two.
    loader = dynamic_cast<TerrainResourceLoader*>(found);
    if (!loader) {
      log_message("set_world_map_id: no terrain resource loader\n", kModule, Logger::ERROR_SEVERE,
                  __FILE__, __LINE__);
      return;
    }
    loader_.store(loader, std::memory_order_release);
    map_manager_->set_loader(loader);
    connections_.push_back(loader->removal_signal().connect(
        [this](const std::string&, int32_t) { loader_removed(); }));
  }
  map_manager_->set_world_map_id(id);

  // Connecting again for a second world map would run each handler twice and queue every job
  // twice.
  if (!signals_connected_) {
    signals_connected_ = true;
    loader->lock();
    connections_.push_back(loader->load_batch_finished.connect([this] { load_batch_finished(); }));
    connections_.push_back(loader->world_map_data_ready.connect(
        [this](TerrainWorldMap* world) { world_map_arrived(world); }));
    connections_.push_back(loader->map_objects_ready.connect(
        [this](const std::vector<Point2D>& regions,
               const std::vector<CountedPtr<MapobjectInstance>>& records) {
          map_objects_arrived(regions, records);
        }));
    loader->unlock();

    // Most of these handlers only pack their arguments into a job, so the emitting thread does no
    // terrain work. The two update handlers and the map-object removal are the exceptions: they
    // run directly on the thread that emits.
    MapManager& maps = *map_manager_;
    connections_.push_back(maps.generate_region_signal.connect([this](Point2D cell) {
      auto* job = new TerrainJob(GENERATE_REGION);
      job->payload[0] = TerrainJob::pack(cell);
      queue_internal(job);
    }));
    connections_.push_back(maps.generate_map_objects_signal.connect([this](Point2D cell) {
      auto* job = new TerrainJob(GENERATE_MAPOBJECTS);
      job->payload[0] = TerrainJob::pack(cell);
      queue_internal(job);
    }));
    connections_.push_back(maps.initialize_generator_signal.connect(
        [this] { queue_internal(new TerrainJob(INITIALIZE_GENERATOR)); }));
    connections_.push_back(maps.region_ready_signal.connect([this](Point2D region, Point2D cell) {
      auto* job = new TerrainJob(INIT);
      job->payload[0] = TerrainJob::pack(region);
      job->payload[1] = TerrainJob::pack(cell);
      queue_internal(job);
    }));
    connections_.push_back(
        maps.empty_region_ready_signal.connect([this](Point2D region, Point2D cell) {
          auto* job = new TerrainJob(INIT_EMPTY);
          job->payload[0] = TerrainJob::pack(region);
          job->payload[1] = TerrainJob::pack(cell);
          queue_internal(job);
        }));
    connections_.push_back(maps.region_updated_signal.connect(
        [this](Point2D position, RegionBase* base) { region_updated_callback(position, base); }));
    connections_.push_back(maps.region_left_signal.connect(
        [this](Point2D region, Point2D cell) { queue_kill(region, cell); }));
    connections_.push_back(
        maps.unload_signal.connect([this](int32_t region_id) { queue_unload(region_id); }));
    // Kept apart from connections_ because complete_region blocks just this connection while it
    // emits the same signal.
    subregion_connection_ = maps.subregion_updated_signal.connect(
        [this](Point2D region, Point2D cell, Point2D subregion) {
          subregion_updated_callback(region, cell, subregion);
        });
    connections_.push_back(
        maps.map_object_removed_signal.connect([this](Point2D position, MapobjectInstance* record) {
          remove_map_object(position, record);
        }));
  }
  // Requested last, so that the world_map_data_ready handler is in place before the answer can
  // come.
  loader->request_world_map(id);
}

// The pointer carries no reference of its own. It stays good as long as world_map_ holds that map,
// which world_map_arrived replaces.
TerrainWorldMap* TerrainManager::get_world_map() {
  MutexLock hold(mutex_);
  return world_map_.get();
}

void TerrainManager::loader_removed() {
  // Nothing may reach the loader once it is gone.
  stop_thread();
  loader_.store(nullptr, std::memory_order_release);
  if (map_manager_) map_manager_->set_loader(nullptr);
}

// ---- queues ----

void TerrainManager::queue_internal(TerrainJob* job) {
  MutexLock hold(internal_queue_mutex_);
  internal_queue_.push_back(job);
}

// The queue owns its jobs from here on: run_external_consumer deletes each one after running it,
// and the destructor frees the rest. The counter only grows, so it tells how many jobs were ever
// queued, not how many wait.
void TerrainManager::queue_external(TerrainJob* job) {
  MutexLock hold(external_queue_mutex_);
  external_queue_.push_back(job);
  ++external_jobs_queued_;
}

uint64_t TerrainManager::get_external_jobs_queued() {
  MutexLock hold(external_queue_mutex_);
  return external_jobs_queued_;
}

void TerrainManager::queue_unload(int32_t region_id) {
  auto* job = new TerrainJob(UNLOAD);
  // The id passes through uint32_t both ways: -1 travels as 4294967295 and run_internal_job turns
  // it back into -1.
  job->payload[0] = static_cast<uint32_t>(region_id);
  queue_internal(job);
}

// Ending a region takes two steps: KILL takes the record out of the table on the internal queue,
// then a DESTROY_REGION job lets the main thread remove its nodes.
void TerrainManager::queue_kill(Point2D region, Point2D cell) {
  auto* job = new TerrainJob(KILL);
  job->payload[0] = TerrainJob::pack(region);
  job->payload[1] = TerrainJob::pack(cell);
  queue_internal(job);
}

void TerrainManager::queue_external_pointers(int32_t kind, const void* first, const void* second) {
  auto* job = new TerrainJob(kind);
  job->payload[0] = TerrainJob::pack_pointer(first);
  job->payload[1] = TerrainJob::pack_pointer(second);
  queue_external(job);
}

// The terrain thread may build nodes but leaves attaching them to the consumer of the external
// queue. Both nodes have to live until that job has run.
void TerrainManager::queue_add_scene_node(Scene::Node* child, Scene::Node* parent) {
  queue_external_pointers(ADD_SCENE_NODE, child, parent);
}

// A null cluster node is a valid argument: subregion_updated_callback passes it when a subregion
// is to have no cluster objects.
void TerrainManager::queue_set_cluster_node(ClusterObjectNode* cluster_node,
                                            SubregionNode* subregion_node) {
  queue_external_pointers(SET_CLUSTER_NODE, cluster_node, subregion_node);
}

void TerrainManager::queue_set_sound_node(Scene::Node* sound_node, SubregionNode* subregion_node) {
  queue_external_pointers(SET_SOUND_NODE, sound_node, subregion_node);
}

void TerrainManager::queue_register_volume_node(Scene::VolumeNode* node) {
  queue_external_pointers(REGISTER_VOLUME_NODE, node, nullptr);
}

void TerrainManager::queue_update_volume_node(Scene::VolumeNode* node, Volume* volume) {
  queue_external_pointers(UPDATE_VOLUME_NODE, node, volume);
}

void TerrainManager::queue_refresh_regions() {
  queue_external(new TerrainJob(REFRESH_REGIONS));
}

bool TerrainManager::is_notify_pending() {
  MutexLock hold(mutex_);
  return notify_pending_;
}

Point2D TerrainManager::get_current_region() {
  MutexLock hold(mutex_);
  return current_region_;
}

// Takes the internal queue's lock, then the external one's, then the entity lock. Code that needs
// several of them must keep this order, or two threads can block each other.
void TerrainManager::lock_all() {
  internal_queue_mutex_.lock();
  external_queue_mutex_.lock();
  lock();
}

void TerrainManager::unlock_all() {
  internal_queue_mutex_.unlock();
  external_queue_mutex_.unlock();
  unlock();
}

// The queue must not be empty, since front() on an empty deque is undefined. The caller becomes
// the owner of the job.
TerrainJob* TerrainManager::drop_internal_front() {
  MutexLock hold(internal_queue_mutex_);
  TerrainJob* job = internal_queue_.front();
  internal_queue_.pop_front();
  return job;
}

TerrainJob* TerrainManager::drop_external_front() {
  MutexLock hold(external_queue_mutex_);
  TerrainJob* job = external_queue_.front();
  external_queue_.pop_front();
  return job;
}

// A snapshot: other threads may add or take jobs as soon as the lock is gone.
size_t TerrainManager::get_internal_queue_size() {
  MutexLock hold(internal_queue_mutex_);
  return internal_queue_.size();
}

size_t TerrainManager::get_external_queue_size() {
  MutexLock hold(external_queue_mutex_);
  return external_queue_.size();
}

void TerrainManager::append_notification(int32_t value) {
  MutexLock hold(mutex_);
  notifications_.push_back(value);
}

// The signal is emitted after mutex_ is released, so its handlers do not run under that lock.
void TerrainManager::finish_loading() {
  if (map_manager_) map_manager_->get_mesh_generator().clear_pending();
  {
    MutexLock hold(mutex_);
    last_probe_position_ = Vector3D(-1.0f, -1.0f, -1.0f);
  }
  terrain_loaded.emit();
}

void TerrainManager::notify_map_objects_finished() {
  MutexLock hold(mutex_);
  // While a load's own notice is still due nothing is added, because
  // notification_region_load_finished checks the counters again at its end.
  if (!notify_pending_) notifications_.push_back(MAP_OBJECTS_FINISHED);
}

void TerrainManager::set_terrain_flags(bool first, bool place_on_terrain) {
  terrain_flag_ = first;
  place_on_terrain_ = place_on_terrain;
}

void TerrainManager::set_editor_grids(bool on) {
  editor_grids_ = on;
  // "dbg_disable_mapobjects" counts only while the editor grids are on; with them off, map objects
  // are always enabled.
  map_objects_enabled_ = !on || int_var("dbg_disable_mapobjects") == 0;
}

// Like the three setters after it, this does nothing before creation_notify has made the clipmap
// renderer; the value is not remembered for later.
void TerrainManager::set_clipmap_mode(int32_t mode) {
  if (clipmaps_) clipmaps_->set_mode(mode);
}

void TerrainManager::set_clipmap_water(bool on) {
  if (clipmaps_) clipmaps_->set_water_enabled(on);
}

void TerrainManager::set_clipmap_wireframe(bool on) {
  if (clipmaps_) clipmaps_->set_wireframe(on);
}

void TerrainManager::set_clipmap_detail(bool on) {
  if (clipmaps_) clipmaps_->set_detail_enabled(on);
}

// ---- map objects ----

MapObjectNode* TerrainManager::create_map_object_node(MapobjectInstance* data) {
  auto* node = new MapObjectNode(data, this, scene_graph_);
  MutexLock hold(mutex_);
  // Counted against map_objects_ready_: with three nodes created, the third one reported ready
  // makes the counters equal, which resets both and announces the end.
  ++map_objects_created_;
  return node;
}

// Counts the node as ready and tells listeners about it. map_object_loaded is emitted only on the
// main thread; from any other thread the id is parked in ready_map_objects_ for the next
// frame_handler.
void TerrainManager::map_object_node_ready(MapObjectNode& node) {
  const uint32_t id = node.get_id();
  {
    MutexLock hold(mutex_);
    ++map_objects_ready_;
    if (map_objects_ready_ == map_objects_created_) {
      map_objects_ready_ = 0;
      map_objects_created_ = 0;
      if (!notify_pending_) notifications_.push_back(MAP_OBJECTS_FINISHED);
    }
  }
  if (is_main_thread()) {
    map_object_loaded.emit(id);
  } else {
    MutexLock hold(external_queue_mutex_);
    ready_map_objects_.push_back(id);
  }
}

// The position's y is the world's z, hence the swap into Vector3D. The record is found by pointer
// identity, so an equal copy would not match.
void TerrainManager::remove_map_object(Point2D position, MapobjectInstance* record) {
  if (!map_manager_ || !record) return;
  const Point2D region = map_manager_->region_at(
      Vector3D(static_cast<float>(position.x), 0.0f, static_cast<float>(position.y)));
  MapObjectNode* node = nullptr;
  {
    MutexLock hold(mutex_);
    auto it = regions_.find(region_key(region.x, region.y));
    if (it == regions_.end()) return;
    std::vector<TerrainRegion::MapObject>& list = it->second->map_objects;
    auto entry = std::find_if(list.begin(), list.end(),
                              [record](const auto& e) { return e.record.get() == record; });
    if (entry == list.end()) return;
    node = entry->node;
    // The entry leaves the list before the node's deletion is queued, so no later walk over
    // map_objects can meet a deleted node.
    list.erase(entry);
  }
  // The node may be in the live scene: only the main thread deletes it.
  if (node) {
    auto* job = new TerrainJob(DESTROY_MAPOBJECT);
    job->payload[0] = TerrainJob::pack_pointer(node);
    queue_external(job);
  }
}

// ---- load requests ----

bool TerrainManager::debug_enabled() {
  return int_var("dbg_terrain_manager") != 0;
}

void TerrainManager::debug_print(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

// Returns true when a load was queued or the request was stored for later, and false when nothing
// is left to do: loading is disabled or the position lies in the current region. Whatever the
// result, the collision area is updated first.
bool TerrainManager::queue_load_request(const Vector3D& position, int32_t radius, bool drain,
                                        bool force) {
  update_collision_area(position);
  // No renderer offers a terrain-radius condition: the radius stays.
  const bool debug = debug_enabled();
  if (debug) {
    std::ostringstream line;
    line << "load region request: " << position << ", " << radius << ", " << (drain ? "1" : "0")
         << ", " << (force ? "1" : "0");
    debug_print(line.str());
    std::ostringstream sizes;
    {
      MutexLock internal(internal_queue_mutex_);
      MutexLock external(external_queue_mutex_);
      sizes << "internal queue: " << internal_queue_.size()
            << ", external queue: " << external_queue_.size();
    }
    debug_print(sizes.str());
  }
  const LoadRequest request{position, radius, drain, force};
  {
    // Until the world map's UNLOAD_ALL_REGIONS ran, a load would open its
    // window under the unload and never complete: it waits with the rest.
    MutexLock hold(mutex_);
    // unload_all_regions runs the requests stored here again once it has cleared the pending flag.
    if (!world_map_ || world_map_unload_pending_) {
      if (debug) debug_print("Load request queued!");
      pending_requests_.push_back(request);
      return true;
    }
  }
  if (!loading_enabled_) {
    if (debug) debug_print("Movement disabled!");
    MutexLock hold(mutex_);
    // The position is kept even with loading off, so get_last_requested_position still answers
    // with the newest one.
    last_requested_position_ = position;
    return false;
  }
  const Point2D region = region_of(position);
  const Point2D current = get_current_region();
  if (debug) {
    std::ostringstream line;
    line << "region: " << region << ", current: " << current;
    debug_print(line.str());
  }
  bool moved = false;
  {
    MutexLock hold(mutex_);
    if (position.x != last_requested_position_.x || position.y != last_requested_position_.y ||
        position.z != last_requested_position_.z) {
      // Compared and stored under the lock, while the signal follows outside it; repeating the
      // same position emits nothing.
      last_requested_position_ = position;
      moved = true;
    }
  }
  if (moved) {
    if (debug) debug_print("pos != last_request_position");
    load_position_changed.emit(position);
  }
  if (same(region, current)) return false;
  if (!load_in_progress_) {
    if (debug) debug_print("region != current_region");
    drain_mode_ = drain;
    return request_load(region, radius, force);
  }
  if (debug) debug_print("Load request queued!");
  MutexLock hold(mutex_);
  // A load is still running. run_external_consumer takes up the waiting requests after it ends,
  // and only the newest of them is carried out.
  pending_requests_.push_back(request);
  return true;
}

// Queues the LOAD job for a region. With force even the current region loads again, which a
// changed load radius needs.
bool TerrainManager::request_load(Point2D region, int32_t radius, bool force) {
  if (same(region, get_current_region()) && !force) return false;
  if (!load_in_progress_) {
    auto* job = new TerrainJob(LOAD);
    job->payload[0] = TerrainJob::pack(region);
    job->payload[1] = force ? 1 : 0;
    // The radius is at least 1, so 0 or a negative setting still loads something.
    job->payload[2] = static_cast<uint32_t>(std::max(radius, 1));
    queue_internal(job);
    MutexLock hold(mutex_);
    // Set together with the current region as soon as the job is queued: further requests for this
    // region then count as satisfied, and the next internal pass that finds its queue empty posts
    // REGION_LOAD_FINISHED.
    notify_pending_ = true;
    current_region_ = region;
  }
  return true;
}

Vector3D TerrainManager::get_last_requested_position() {
  MutexLock hold(mutex_);
  return last_requested_position_;
}

size_t TerrainManager::get_pending_request_count() {
  MutexLock hold(mutex_);
  return pending_requests_.size();
}

// Gives the region that holds a world position, or (-1, -1) without a world map or with unusable
// sizes, which would otherwise divide by zero.
Point2D TerrainManager::region_of(const Vector3D& position) {
  TerrainWorldMap* world = get_world_map();
  if (!world || world->get_cell_size() <= 0 || world->get_region_size() <= 0) {
    return Point2D(-1, -1);
  }
  const auto cell = static_cast<double>(world->get_cell_size());
  const int32_t size = world->get_region_size();
  // Whole cells first, then whole regions toward zero.
  const auto column = static_cast<int64_t>(std::floor(position.x / cell));
  const auto row = static_cast<int64_t>(std::floor(position.z / cell));
  // With cells of 10 and 16 cells per region, x = 250 is column 25 and region 1. Slightly negative
  // positions fall into region 0: x = -5 is column -1, and -1 / 16 is 0.
  return Point2D(static_cast<int32_t>(column / size), static_cast<int32_t>(row / size));
}

// ---- region table ----

TerrainRegion* TerrainManager::find_region(int32_t x, int32_t z) {
  MutexLock hold(mutex_);
  auto it = regions_.find(region_key(x, z));
  return it == regions_.end() ? nullptr : it->second.get();
}

size_t TerrainManager::get_region_count() {
  MutexLock hold(mutex_);
  return regions_.size();
}

// A null region or a key already taken gives false, and a rejected region is destroyed on return.
// The key is worked out first, because the move empties the pointer.
bool TerrainManager::insert_region(std::unique_ptr<TerrainRegion> region) {
  if (!region) return false;
  const uint32_t key = region_key(region->coordinates.x, region->coordinates.y);
  MutexLock hold(mutex_);
  return regions_.emplace(key, std::move(region)).second;
}

void TerrainManager::destroy_region(TerrainRegion* region) {
  if (!region) return;
  // The client's scene takes the subtree out now and destroys it over the
  // next frames; on a plain scene graph the record deletes it.
  auto* client = dynamic_cast<Scene::ClientSceneGraph*>(scene_graph_);
  if (client && region->get_height_map_node()) {
    // Releasing the node passes its ownership to the scene, so deleting the record below does not
    // delete it a second time.
    client->delete_node_deferred(region->release_height_map_node());
  }
  delete region;
}

// ---- region callbacks ----

namespace {

std::string address_text(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

}  // namespace

// Each cell is split along the diagonal dx + dz = cs, and the height is read off the plane of the
// triangle hit. With cs = 2 and h00 = 0, h10 = 4, h01 = 2, h11 = 10, the point (0.5, 0.5) gives 0
// + 1 + 0.5 = 1.5, and (1.5, 1.5) gives 10 - 2 - 1.5 = 6.5. On the diagonal, at (1, 1), both
// formulas give 3.
float TerrainManager::triangle_height(const RegionBase& base, float x, float z) {
  const float cs = static_cast<float>(base.get_cell_size());
  const int32_t w = base.get_width(), d = base.get_depth();
  if (cs <= 0.0f || w <= 0 || d <= 0) return 0.0f;
  // Only the cell index is clamped, not the offset below: a point outside the region continues the
  // plane of the nearest cell.
  const int32_t c = std::clamp(static_cast<int32_t>(x / cs), 0, w - 1);
  const int32_t r = std::clamp(static_cast<int32_t>(z / cs), 0, d - 1);
  // In the last column or row the next sample is the cell itself, so the surface is flat in that
  // direction.
  const int32_t c1 = std::min(c + 1, w - 1), r1 = std::min(r + 1, d - 1);
  const float dx = x - static_cast<float>(c) * cs, dz = z - static_cast<float>(r) * cs;
  const float h00 = base.get_height(c, r), h10 = base.get_height(c1, r);
  const float h01 = base.get_height(c, r1), h11 = base.get_height(c1, r1);
  // The vertical through the point meets the triangle's plane there.
  if (dx + dz < cs) return h00 + (h10 - h00) * dx / cs + (h01 - h00) * dz / cs;
  return h11 + (h01 - h11) * (cs - dx) / cs + (h10 - h11) * (cs - dz) / cs;
}

// Copies heights into the record's collision volume, which has one more sample per axis than the
// region has cells. That extra edge comes from the neighbouring regions, and fallback decides what
// happens where one has no data. With by_grid the neighbours are found from the own base's grid
// position and cell is not used.
void TerrainManager::fill_height_volume(TerrainRegion& record, Point2D cell, bool by_grid,
                                        Fallback fallback) {
  HeightMapVolume* volume = record.height_volume;
  if (!volume || !map_manager_) return;
  MeshGenerator& generator = map_manager_->get_mesh_generator();
  const RegionBase* own = record.region_base.get();
  TerrainWorldMap* world = get_world_map();
  const int32_t size = world ? world->get_region_size() : 0;
  const int32_t w = own ? own->get_width() : size;
  const int32_t d = own ? own->get_depth() : size;
  // The bases of this cell and of the next row, column and diagonal.
  CountedPtr<RegionBase> bases[2][2];
  for (int32_t a = 0; a < 2; ++a) {
    for (int32_t b = 0; b < 2; ++b) {
      // The record's own base is preferred to a lookup. The counted pointers keep the neighbours
      // alive while their heights are read.
      if (a == 0 && b == 0 && own) {
        bases[a][b] = record.region_base;
      } else if (by_grid) {
        if (own)
          bases[a][b] = generator.find_region_base(own->get_grid_x() + a, own->get_grid_z() + b);
      } else {
        bases[a][b] = generator.get_region_base(cell.x + a, cell.y + b);
      }
    }
  }
  for (int32_t i = 0; i <= w; ++i) {
    for (int32_t j = 0; j <= d; ++j) {
      // With w = 16, i = 16 selects the next region and its column 0, while i = 15 is still column
      // 15 of this one.
      const int32_t a = i == w ? 1 : 0, b = j == d ? 1 : 0;
      const RegionBase* source = bases[a][b].get();
      const int32_t si = i - a * w, sj = j - b * d;
      float height = kEmptyFillHeight;
      if (source && si < source->get_width() && sj < source->get_depth()) {
        height = source->get_height(si, sj);
      } else if (fallback == Fallback::KEEP) {
        // The sample keeps the height it had, so an update with a missing neighbour does not spoil
        // the shared edge.
        continue;
      } else if (fallback == Fallback::OWN_LAST_CELLS && own && own->get_width() > 0 &&
                 own->get_depth() > 0) {
        // Repeats the region's own last cell along the edge: with a size of 16, sample 16 takes
        // the height of cell 15.
        const int32_t last = size > 0 ? size - 1 : 0;
        height = own->get_height(std::min({i, last, own->get_width() - 1}),
                                 std::min({j, last, own->get_depth() - 1}));
      }
      volume->set_height_at(i, j, height);
    }
  }
}

// Makes the record for a generated region and enters it in the table. False means that the
// generator has no base for the cell or that the region already exists; no record is made then,
// and the job ends the pass.
bool TerrainManager::region_generated_callback(Point2D region, Point2D cell, TerrainJob& job) {
  if (!map_manager_) return false;
  MeshGenerator& generator = map_manager_->get_mesh_generator();
  CountedPtr<RegionBase> base = generator.get_region_base(cell.x, cell.y);
  std::ostringstream where;
  where << region << " / " << cell;
  if (!base) {
    log_message("region_generated_callback: Region Base is NULL for " + where.str(), kModule,
                Logger::ERROR_CRASH, __FILE__, __LINE__);
    return false;
  }
  {
    MutexLock hold(mutex_);
    if (regions_.count(region_key(region.x, region.y)) != 0) {
      std::ostringstream line;
      line << "I already have this region: " << region << " Relative: " << cell
           << " RegionBase: " << address_text(base.get()) << "\n";
      log_message(line.str(), kModule, Logger::ERROR_CRASH, __FILE__, __LINE__);
      return false;
    }
  }
  // Built before it enters the table, so that no thread reads a record
  // half made; only this thread inserts.
  auto record = std::make_unique<TerrainRegion>();
  build_record(*record, region, cell, base, false);
  // The address is packed before the move. It stays valid afterwards, because the table takes over
  // the unique_ptr and not the object; complete_region gets the record from this slot.
  job.payload[2] = TerrainJob::pack_pointer(record.get());
  job.payload[3] = TerrainJob::pack_pointer(room_);
  insert_region(std::move(record));
  return true;
}

// The counterpart for a cell without terrain: with no base, the sizes come from the world map, and
// samples no neighbour provides get the constant fill height.
bool TerrainManager::empty_region_generated_callback(Point2D region, Point2D cell,
                                                     TerrainJob& job) {
  if (!map_manager_) return false;
  {
    MutexLock hold(mutex_);
    if (regions_.count(region_key(region.x, region.y)) != 0) {
      std::ostringstream line;
      line << "I already have this region: " << region.x << "," << region.y << "\n";
      log_message(line.str(), kModule, Logger::ERROR_CRASH, __FILE__, __LINE__);
      return false;
    }
  }
  auto record = std::make_unique<TerrainRegion>();
  build_record(*record, region, cell, CountedPtr<RegionBase>(), true);
  job.payload[2] = TerrainJob::pack_pointer(record.get());
  job.payload[3] = TerrainJob::pack_pointer(room_);
  insert_region(std::move(record));
  return true;
}

// Fills a record no other thread can see yet, so it takes no lock for it. The nodes made here are
// only linked through queued jobs, and the region's own node joins the room when the load
// finishes.
void TerrainManager::build_record(TerrainRegion& record, Point2D region, Point2D cell,
                                  const CountedPtr<RegionBase>& base, bool empty) {
  TerrainWorldMap* world = get_world_map();
  const int32_t world_size = world ? world->get_region_size() : 0;
  const float cell_size = base ? static_cast<float>(base->get_cell_size())
                               : static_cast<float>(world ? world->get_cell_size() : 0);
  const int32_t width = base ? base->get_width() : world_size;
  const int32_t depth = base ? base->get_depth() : world_size;
  // While this is set, the update callbacks turn the region away; complete_region clears it.
  record.generating = true;
  record.empty = empty;
  Scene::HeightMapNode* node =
      scene_graph_ ? scene_graph_->create_height_map_node() : new Scene::HeightMapNode();
  // A region's place is its index times its side: index 2 with cells of 10 and a width of 16 lies
  // at 320.
  node->set_position(static_cast<float>(region.x) * cell_size * static_cast<float>(width), 0.0f,
                     static_cast<float>(region.y) * cell_size * static_cast<float>(depth));
  record.set_height_map_node(node);
  record.region_base = base;
  record.coordinates = region;

  const int32_t n = map_manager_->get_subregions_per_side();
  record.size_subregions(n);
  const float sub_width = cell_size * static_cast<float>(width) / static_cast<float>(n);
  const float sub_depth = cell_size * static_cast<float>(depth) / static_cast<float>(n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      auto* sub = new SubregionNode();
      record.subregion(i, j) = sub;
      sub->set_can_rotate(false);
      sub->set_movable(false);
      sub->set_mark(0);
      // Offsets are cut to whole units: with a side of 160 split in three, the subregion at index
      // 2 starts at 106, not 106.67. subregion_updated_callback derives its corners by the same
      // rule.
      sub->set_position(
          static_cast<float>(static_cast<int32_t>(static_cast<float>(i) * sub_width)), 0.0f,
          static_cast<float>(static_cast<int32_t>(static_cast<float>(j) * sub_depth)));
      queue_add_scene_node(sub, node);
    }
  }

  record.height_volume = new HeightMapVolume();
  // One sample more than cells on each axis, for the edge shared with the next region.
  record.height_volume->set_size(width + 1, depth + 1, cell_size);
  fill_height_volume(record, cell, false, empty ? Fallback::FILL_HEIGHT : Fallback::OWN_LAST_CELLS);
  record.volume_node = scene_graph_ ? scene_graph_->create_collision_volume_node(false)
                                    : new Scene::CollisionVolumeNode();
}

// Puts the subregion's map objects back on the ground and rebuilds its cluster objects. The
// generating flag serves as a claim on the record: it is tested and set under mutex_, and an
// update that finds it set is dropped with a log line.
void TerrainManager::subregion_updated_callback(Point2D region, Point2D cell, Point2D subregion) {
  TerrainRegion* record = nullptr;
  {
    MutexLock hold(mutex_);
    auto it = regions_.find(region_key(region.x, region.y));
    if (it == regions_.end()) {
      log_message(
          "subregion_updated_callback: I've got a subregion update to an unexisting region "
          "here!\n",
          kUpdateModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
      return;
    }
    record = it->second.get();
    if (record->generating) {
      std::ostringstream line;
      line << "subregion_updated_callback: the region " << region
           << " is already being generated!\n";
      log_message(line.str(), kUpdateModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
      return;
    }
    record->generating = true;
  }
  const int32_t n = record->get_subregions_per_side();
  const int32_t i = subregion.x, j = subregion.y;
  if (i < 0 || j < 0 || i >= n || j >= n) {
    log_message("Trying to update an invalid subregion!!\n", kSubregionModule, Logger::ERROR_SEVERE,
                __FILE__, __LINE__);
    // The claim taken above must be given back on this way out too, or every later update of the
    // region would be refused.
    MutexLock hold(mutex_);
    record->generating = false;
    return;
  }
  RegionBase* base = record->region_base.get();
  SubregionNode* sub = record->subregion(i, j);
  if (!record->empty && base && place_on_terrain_) {
    const float side = static_cast<float>(base->get_cell_size()) *
                       static_cast<float>(base->get_width()) / static_cast<float>(n);
    const auto corner_x = static_cast<float>(static_cast<int32_t>(static_cast<float>(i) * side));
    const auto corner_z = static_cast<float>(static_cast<int32_t>(static_cast<float>(j) * side));
    MutexLock hold(mutex_);
    for (TerrainRegion::MapObject& entry : record->map_objects) {
      if (!entry.node) continue;
      Vector3D at = entry.node->get_position();
      // Positions are relative to the region, and both edges belong to the subregion. An object
      // right on a shared edge is handled with both neighbours and gets the same height each time.
      if (at.x < corner_x || at.x > corner_x + side || at.z < corner_z || at.z > corner_z + side) {
        continue;
      }
      const float offset = entry.record ? entry.record->get_height_offset() : 0.0f;
      at.y = triangle_height(*base, at.x, at.z) + offset;
      entry.node->set_position(at);
    }
  }
  {
    MutexLock hold(mutex_);
    record->generating = false;
  }

  const float density = cluster_objects_ ? cluster_objects_->get_density() : 0.0f;
  Renderizer* renderer = Renderizer::get_instance();
  const int32_t level = renderer ? renderer->shader_model : 0;
  // Without density, a sufficient shader model, a base or a scene graph there is nothing to grow,
  // so the subregion is given a null cluster node.
  if (density <= 0.0f || level < kClusterObjectShaderModel || !base || !scene_graph_) {
    queue_set_cluster_node(nullptr, sub);
  } else {
    ClusterObjectNode* cluster = create_cluster_object_node();
    TerrainWorldMap* world = get_world_map();
    const int32_t world_width = world ? world->get_region_count_x() * world->get_region_size() : 0;
    // The seed is the region's first cell counted row by row over the whole world, so it is the
    // same each time the region loads. With 4 regions of 16 cells across, origin z = 16 and x = 32
    // give 16 * 64 + 32 = 1056.
    const auto seed =
        static_cast<uint32_t>(base->get_origin_z() * world_width + base->get_origin_x());
    if (cluster && cluster->build(*scene_graph_, *base, map_manager_->get_mesh_generator(), sub,
                                  base->get_width() / n, seed)) {
      // The cluster node is queued before its volume node: jobs run in order, so the parent is in
      // place when the child and the index entry follow.
      queue_set_cluster_node(cluster, sub);
      Scene::VolumeNode* volume = cluster->get_volume_node();
      if (volume) {
        // The node may hold its volume node as a child already.
        if (volume->get_parent() != cluster) queue_add_scene_node(volume, cluster);
        queue_register_volume_node(volume);
      }
    } else {
      delete cluster;
    }
  }
  // The zone sound of the subregion comes with the sound nodes.
  (void)cell;
}

// Refreshes heights, normals and borders after a region's data changed, under the same claim as a
// subregion update. An empty region has no base and only gets its borders updated.
void TerrainManager::region_updated_callback(Point2D position, RegionBase* region_base) {
  if (!map_manager_) return;
  const Point2D region = map_manager_->region_at(
      Vector3D(static_cast<float>(position.x), 0.0f, static_cast<float>(position.y)));
  TerrainRegion* record = nullptr;
  {
    MutexLock hold(mutex_);
    auto it = regions_.find(region_key(region.x, region.y));
    if (it == regions_.end()) {
      log_message("I've got an update to an unexisting region here!\n", kRegionUpdateModule,
                  Logger::ERROR_SEVERE, __FILE__, __LINE__);
      return;
    }
    record = it->second.get();
    if (record->generating) {
      std::ostringstream line;
      line << "region_updated_callback the region " << position << " (" << address_text(region_base)
           << ") is already being generated!\n";
      log_message(line.str(), kUpdateModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
      return;
    }
    record->generating = true;
  }
  if (record->region_base) {
    // The neighbours are looked up by grid position, so the cell passed here is a mere
    // placeholder. Edge samples without a neighbour stay as they are.
    fill_height_volume(*record, Point2D(0, 0), true, Fallback::KEEP);
    update_region_normals(*record->region_base);
  }
  update_region_borders(*record);
  MutexLock hold(mutex_);
  record->generating = false;
}

ClusterObjectNode* TerrainManager::create_cluster_object_node() {
  return new ClusterObjectNode();
}

void TerrainManager::reload_zone_sounds() {}

void TerrainManager::set_sound_volume(float) {}

// ---- the terrain thread ----

void TerrainManager::thread_iteration() {
  // The true lets the pass break off when the thread is told to stop.
  run_internal_pass(true);
  sleep_us(1);
}

// Frees the job just handled. Jobs are added only at the back and internal_busy_ admits one pass
// at a time, so the front is still that job. Callers must copy what they need from it first.
void TerrainManager::pop_and_free_internal_front() {
  TerrainJob* job = nullptr;
  {
    MutexLock hold(internal_queue_mutex_);
    if (internal_queue_.empty()) return;
    job = internal_queue_.front();
    internal_queue_.pop_front();
  }
  delete job;
}

// Runs the same pass for a caller outside the terrain thread, so the thread's running state is not
// consulted.
void TerrainManager::run_internal_consumer() {
  run_internal_pass(false);
}

// Works through the internal queue until a job's outcome, an empty queue, a busy loader or a
// stopping thread ends the pass. In drain mode it goes on as long as jobs remain, unless one says
// STOP.
void TerrainManager::run_internal_pass(bool on_thread) {
  TerrainResourceLoader* loader = get_loader();
  // The loader is asked first, so that an early return does not leave internal_busy_ set. The
  // exchange then lets just one pass in; a second caller sees true and leaves.
  if ((loader && loader->is_busy()) || internal_busy_.exchange(true)) return;
  for (;;) {
    TerrainJob* job = nullptr;
    {
      MutexLock hold(internal_queue_mutex_);
      // The job is only looked at, not taken: its handler removes it when done, so one that cannot
      // finish yet stays in front and is tried again.
      if (!internal_queue_.empty()) job = internal_queue_.front();
    }
    if (!job) {
      {
        MutexLock hold(mutex_);
        if (notify_pending_) {
          // Cleared as the note is posted, so each load is reported once, however many passes find
          // the queue empty.
          notify_pending_ = false;
          notifications_.push_back(REGION_LOAD_FINISHED);
        }
      }
      if (!drain_mode_) sleep_us(1);
      break;
    }
    Outcome outcome = run_internal_job(job);
    if (outcome == Outcome::STOP) break;
    {
      MutexLock hold(internal_queue_mutex_);
      // An empty queue alone does not end a load, since the loader may still deliver regions;
      // load_started_ goes false once its batch is through. NOTIFY_COMPLETION returns STOP and
      // leaves the loop above, so it never queues itself again.
      if (internal_queue_.empty() && !load_started_) {
        internal_queue_.push_back(new TerrainJob(NOTIFY_COMPLETION));
        outcome = Outcome::GO_ON;
      }
    }
    const bool drain = drain_mode_;
    if (!drain) sleep_us(1);
    // A pass that would keep retrying must still let the thread stop, and
    // waits while the loader replaces its data.
    loader = get_loader();
    if ((on_thread && !is_running()) || (loader && loader->is_busy())) break;
    if (outcome == Outcome::GO_ON) continue;
    // MAY_END ends a normal pass after this job and leaves the rest to the next one; drain mode
    // goes on until the queue is empty.
    if (drain && get_internal_queue_size() > 0) continue;
    break;
  }
  internal_busy_ = false;
}

// Runs one job and says how the pass goes on: GO_ON takes the next job, MAY_END does so only in
// drain mode, and STOP ends the pass. A handler that leaves its job in the queue asks for it to be
// tried again.
TerrainManager::Outcome TerrainManager::run_internal_job(TerrainJob* job) {
  MapManager* maps = map_manager_.get();
  switch (job->kind) {
    case INIT:
    case INIT_EMPTY: {
      const Point2D region = job->pair(0), cell = job->pair(1);
      const bool made = job->kind == INIT ? region_generated_callback(region, cell, *job)
                                          : empty_region_generated_callback(region, cell, *job);
      // The callback has put the new record into slot 2, so the job may be freed only after this
      // call.
      if (made) complete_region(region, cell, job->pointer<TerrainRegion>(2));
      pop_and_free_internal_front();
      return made ? Outcome::MAY_END : Outcome::STOP;
    }
    case KILL: {
      const Point2D region = job->pair(0), cell = job->pair(1);
      TerrainRegion* record = nullptr;
      {
        MutexLock hold(mutex_);
        auto it = regions_.find(region_key(region.x, region.y));
        // The record passes from the table to the DESTROY_REGION job, so from here on no lookup
        // can find it. A KILL for a region not in the table just disappears.
        if (it != regions_.end()) record = it->second.release();
        if (record) regions_.erase(it);
      }
      if (record) {
        auto* destroy = new TerrainJob(DESTROY_REGION);
        destroy->payload[0] = TerrainJob::pack_pointer(record);
        queue_external(destroy);
        // The generator's lock is taken here, with none of ours held.
        if (maps) maps->get_mesh_generator().clear_queued(cell.x, cell.y);
      }
      pop_and_free_internal_front();
      return Outcome::GO_ON;
    }
    case LOAD: {
      // A LOAD that arrives while another one runs is dropped.
      if (!load_in_progress_ && maps) {
        if (maps->get_world_map_id() == -1) {
          log_message("LOAD regions: worldmap id unknown!\n", kModule, Logger::ERROR_SEVERE,
                      __FILE__, __LINE__);
        } else {
          // Both flags are set before the call, so that a batch finishing meanwhile can clear
          // load_started_ without being overwritten. load_in_progress_ lasts longer, until
          // NOTIFY_COMPLETION.
          load_started_ = true;
          load_in_progress_ = true;
          maps->load(job->pair(0), static_cast<int32_t>(job->payload[2]));
        }
      }
      pop_and_free_internal_front();
      return Outcome::MAY_END;
    }
    case GENERATE_REGION: {
      // Copied out, because the job is deleted before the generator runs.
      const Point2D cell = job->pair(0);
      pop_and_free_internal_front();
      if (maps) maps->generate_region(cell);
      return Outcome::GO_ON;
    }
    case INITIALIZE_GENERATOR:
      // Until the generator can be initialized the job stays in front and holds back everything
      // behind it, which keeps regions from being generated too early.
      if (maps && !maps->initialize_generator()) return Outcome::MAY_END;
      pop_and_free_internal_front();
      return Outcome::GO_ON;
    case UNLOAD_OLD:
      if (maps) maps->unload_old();
      pop_and_free_internal_front();
      return Outcome::MAY_END;
    case GENERATE_MAPOBJECTS: {
      const Point2D cell = job->pair(0);
      // A false result leaves the job in front for another try, and the pass checks between tries
      // whether the thread should stop. With map objects disabled the job is simply dropped.
      if (!map_objects_enabled_ || !maps || maps->generate_mapobjects(cell.x, cell.y)) {
        pop_and_free_internal_front();
      }
      return Outcome::GO_ON;
    }
    case UNLOAD:
      if (maps) maps->unload(static_cast<int32_t>(static_cast<uint32_t>(job->payload[0])));
      pop_and_free_internal_front();
      return Outcome::GO_ON;
    case NOTIFY_COMPLETION:
      load_in_progress_ = false;
      pop_and_free_internal_front();
      return Outcome::STOP;
    case DESTROY_EVERYTHING:
      // The job is not removed, so every later pass stops here too and nothing behind it runs.
      return Outcome::STOP;
    default:
      // Nothing else belongs on this queue.
      pop_and_free_internal_front();
      return Outcome::GO_ON;
  }
}

// Finishes a region whose record has just entered the table: opens it for updates, updates each
// subregion, queues its collision volume and tells the map manager's listeners.
void TerrainManager::complete_region(Point2D region, Point2D cell, TerrainRegion* record) {
  MapManager* maps = map_manager_.get();
  if (!maps) return;
  MeshGenerator& generator = maps->get_mesh_generator();
  const std::optional<MeshGenerator::Cell> grid_cell = generator.get_cell(cell.x, cell.y);
  if (record) {
    if (record->volume_node) record->volume_node->set_collision_type(1);
    update_region_borders(*record);
    MutexLock hold(mutex_);
    // Has to be cleared before the loop, since subregion_updated_callback refuses a region still
    // marked as generating.
    record->generating = false;
  }
  const int32_t n = maps->get_subregions_per_side();
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      subregion_updated_callback(region, cell, Point2D(i, j));
      // The others hear of it; this manager has just updated it.
      subregion_connection_.block();
      maps->subregion_updated_signal.emit(region, cell, Point2D(i, j));
      subregion_connection_.unblock();
    }
  }
  if (record && record->volume_node && record->get_height_map_node()) {
    // The volume is the node's from the update on.
    record->height_volume_given = record->height_volume != nullptr;
    // The order of the three jobs counts: the node gets its volume before it goes into the spatial
    // index, and it joins the region's node last.
    queue_update_volume_node(record->volume_node, record->height_volume);
    queue_register_volume_node(record->volume_node);
    queue_add_scene_node(record->volume_node, record->get_height_map_node());
  }
  generator.set_subregions_ready(cell.x, cell.y, true);
  if (grid_cell && !grid_cell->empty) {
    maps->region_generated_signal.emit(region, cell);
    // Map objects are requested only for a cell that has none yet, so a region made again does not
    // get them twice.
    if (!generator.has_generated_objects(cell.x, cell.y)) {
      auto* job = new TerrainJob(GENERATE_MAPOBJECTS);
      job->payload[0] = TerrainJob::pack(cell);
      queue_internal(job);
    }
  } else {
    maps->region_regenerated_signal.emit(region, cell);
  }
}

// ---- the main thread ----

void TerrainManager::frame_handler() {
  // Runs before the notifications are read, so nodes and volumes queued earlier have their chance
  // to be in place.
  run_external_consumer();
  // Takes and clears the request in one step: several reload messages within a frame lead to one
  // reload.
  if (ambient_reload_requested_.exchange(false)) {
    {
      MutexLock hold(external_queue_mutex_);
      reload_zone_sounds();
    }
    ambient_sounds_reloaded.emit();
  }
  std::vector<uint32_t> ready;
  {
    MutexLock hold(external_queue_mutex_);
    // Swapped out, so that the signals below are emitted without the lock and ids added meanwhile
    // wait for the next frame.
    ready.swap(ready_map_objects_);
  }
  for (uint32_t id : ready) map_object_loaded.emit(id);

  std::vector<int32_t> notes;
  {
    MutexLock hold(mutex_);
    notes.swap(notifications_);
  }
  for (size_t k = 0; k < notes.size(); ++k) {
    if (notes[k] == REGION_LOAD_FINISHED) {
      // The regions are whole (nodes attached, volumes registered) only once
      // the external queue ran: until then the load waits, in order.
      if (get_external_queue_size() > 0) {
        MutexLock hold(mutex_);
        // The unhandled notes go back in front of those added since. With three notes and the load
        // notice at k = 1, the last two return and the first is not handled again.
        notifications_.insert(notifications_.begin(), notes.begin() + static_cast<long>(k),
                              notes.end());
        break;
      }
      notification_region_load_finished();
    } else if (notes[k] == MAP_OBJECTS_FINISHED) {
      finish_loading();
    }
  }
}

// Attaches the loaded regions to the room, corrects their positions and decides whether the load
// is finished or still waits for map objects.
void TerrainManager::notification_region_load_finished() {
  if (room_) {
    MutexLock hold(mutex_);
    for (auto& [key, region] : regions_) {
      Scene::HeightMapNode* node = region->get_height_map_node();
      // Regions kept from an earlier load already have a parent and are left alone.
      if (node && !node->get_parent()) room_->add_child(node, true);
    }
  }
  int32_t outstanding = 0;
  if (TerrainResourceLoader* loader = get_loader()) {
    loader->lock();
    outstanding = loader->get_map_object_resource_count();
    loader->unlock();
  }
  reposition_regions();
  // With loader resources for map objects still outstanding, the end is announced later by the
  // MAP_OBJECTS_FINISHED note.
  const bool finished = outstanding == 0 || !map_objects_enabled_;
  if (finished) finish_loading();
  MutexLock hold(mutex_);
  // This also holds when no node was created at all, 0 against 0, so a load without map objects
  // does not wait forever.
  if (map_objects_ready_ == map_objects_created_) {
    map_objects_ready_ = 0;
    map_objects_created_ = 0;
    // A load already finished above is not announced a second time.
    if (!finished && !notify_pending_) notifications_.push_back(MAP_OBJECTS_FINISHED);
  }
}

void TerrainManager::reposition_regions() {
  TerrainWorldMap* world = get_world_map();
  MutexLock hold(mutex_);
  // Recorded even when there is no world map and nothing can be placed.
  previous_current_region_ = current_region_;
  if (!world) return;
  const float s =
      static_cast<float>(world->get_cell_size()) * static_cast<float>(world->get_region_size());
  MutexLock queue(external_queue_mutex_);
  for (auto& [key, region] : regions_) {
    Scene::HeightMapNode* node = region->get_height_map_node();
    if (!node) continue;
    const Vector3D place(static_cast<float>(region->coordinates.x) * s, 0.0f,
                         static_cast<float>(region->coordinates.y) * s);
    const Vector3D at = node->get_position();
    // Only nodes that are really out of place are moved.
    if (at.x != place.x || at.y != place.y || at.z != place.z) node->set_position(place);
  }
}

// Runs one external job per call, or all of them in drain mode, which spreads the scene work over
// the frames. When the queue is empty and no load runs, it turns to the waiting load requests.
void TerrainManager::run_external_consumer() {
  TerrainResourceLoader* loader = get_loader();
  if ((loader && loader->is_busy()) || external_busy_.exchange(true)) return;
  for (;;) {
    TerrainJob* job = nullptr;
    {
      MutexLock hold(external_queue_mutex_);
      if (external_queue_.empty()) break;
      job = external_queue_.front();
      // Unlike on the internal queue, the job is taken out before it runs, so this method owns and
      // deletes it.
      external_queue_.pop_front();
    }
    run_external_job(*job);
    delete job;
    if (!drain_mode_) break;
  }
  external_busy_ = false;
  if (get_external_queue_size() > 0 || load_in_progress_) return;
  std::optional<LoadRequest> request;
  {
    MutexLock hold(mutex_);
    if (pending_requests_.empty()) return;
    // Of several waiting requests only the newest is worth loading. With three stored, two calls
    // discard one each and the third call runs the last.
    const bool last = pending_requests_.size() == 1;
    if (last) request = pending_requests_.front();
    pending_requests_.pop_front();
  }
  // Called without mutex_, on a copy already out of the queue, because the call may store the
  // request again.
  if (request)
    queue_load_request(request->position, request->radius, request->drain, request->force);
}

// Carries out a job but leaves its deletion to the caller; free_job relies on this when it uses
// the method at shutdown.
void TerrainManager::run_external_job(TerrainJob& job) {
  switch (job.kind) {
    case DESTROY_REGION: {
      auto* region = job.pointer<TerrainRegion>(0);
      destroy_region(region);
      break;
    }
    case ADD_SCENE_NODE: {
      auto* child = job.pointer<Scene::Node>(0);
      auto* parent = job.pointer<Scene::Node>(1);
      if (child && parent) parent->add_child(child, true);
      break;
    }
    case SET_CLUSTER_NODE:
    case SET_SOUND_NODE: {
      auto* node = job.pointer<Scene::Node>(0);
      auto* sub = job.pointer<SubregionNode>(1);
      if (!sub) {
        // With no subregion to take the node, nobody would own it, so it is deleted here.
        delete node;
      } else if (job.kind == SET_CLUSTER_NODE) {
        sub->set_cluster_node(node);
      } else {
        sub->set_sound_node(node);
      }
      break;
    }
    case REGISTER_VOLUME_NODE: {
      auto* node = job.pointer<Scene::VolumeNode>(0);
      Scene::GridSpatialIndex* index = scene_graph_ ? scene_graph_->get_spatial_index() : nullptr;
      if (node && index) index->insert(node);
      break;
    }
    case UPDATE_VOLUME_NODE: {
      auto* node = job.pointer<Scene::VolumeNode>(0);
      auto* volume = job.pointer<Volume>(1);
      if (node && volume) node->set_original_volume(volume, true);
      break;
    }
    case UNLOAD_ALL_REGIONS:
      unload_all_regions(static_cast<int32_t>(static_cast<uint32_t>(job.payload[0])));
      break;
    case REFRESH_REGIONS:
      refresh_regions();
      break;
    case DESTROY_MAPOBJECT:
      delete job.pointer<MapObjectNode>(0);
      break;
    default:
      // Nothing else belongs on this queue.
      break;
  }
}

void TerrainManager::unload_all_regions(int32_t world_map_id) {
  if (TerrainResourceLoader* loader = get_loader()) loader->unload_all(world_map_id);
  // Taken out first: a request may be stored again while they run.
  std::deque<LoadRequest> requests;
  {
    MutexLock hold(mutex_);
    // Cleared before the requests run again; otherwise queue_load_request would just put each of
    // them back into storage.
    world_map_unload_pending_ = false;
    requests.swap(pending_requests_);
  }
  for (const LoadRequest& r : requests) queue_load_request(r.position, r.radius, r.drain, r.force);
}

// Resets the marks of all subregions in the load window to the 0 that build_record gives them,
// then has the generator queue them all again.
void TerrainManager::refresh_regions() {
  MapManager* maps = map_manager_.get();
  if (!maps) return;
  const int32_t r = int_var("cl_terrain_load_radius");
  {
    MutexLock hold(mutex_);
    // The window's corner: current region (5, 5) with radius 2 starts at (3, 3). Places without a
    // region are skipped.
    const Point2D start(current_region_.x - r, current_region_.y - r);
    for (int32_t x = 0; x < maps->get_window_width(); ++x) {
      for (int32_t z = 0; z < maps->get_window_depth(); ++z) {
        auto it = regions_.find(region_key(start.x + x, start.y + z));
        if (it == regions_.end()) continue;
        for (SubregionNode* sub : it->second->subregions) {
          if (sub) sub->set_mark(0);
        }
      }
    }
  }
  // Called after mutex_ is released, so the generator is not entered with that lock held.
  maps->get_mesh_generator().queue_all_subregions();
}

// Takes over a new world map, or null, and queues the unloading of the old regions. From here
// until UNLOAD_ALL_REGIONS has run, new load requests are stored.
void TerrainManager::world_map_arrived(TerrainWorldMap* world_map) {
  {
    MutexLock hold(mutex_);
    if (world_map) {
      zone_grid_ = std::make_unique<ZoneGrid>(world_map->get_region_count_x(),
                                              world_map->get_region_count_z(),
                                              static_cast<uint32_t>(world_map->get_region_size()),
                                              static_cast<uint32_t>(world_map->get_region_size()));
    }
    world_map_ = CountedPtr<TerrainWorldMap>(world_map);
    world_map_unload_pending_ = true;
    if (clipmaps_) clipmaps_->world_map_changed();
  }
  if (world_map) build_world_grids(*world_map);
  auto* job = new TerrainJob(UNLOAD_ALL_REGIONS);
  // The id travels as unsigned and is turned back by run_external_job; -1 stands in when there is
  // no map manager.
  job->payload[0] = static_cast<uint32_t>(map_manager_ ? map_manager_->get_world_map_id() : -1);
  queue_external(job);
  world_map_ready.emit();
}

void TerrainManager::load_batch_finished() {
  // Queued before the flag is cleared: the other way round, a pass could find the queue empty and
  // put NOTIFY_COMPLETION ahead of UNLOAD_OLD.
  queue_internal(new TerrainJob(UNLOAD_OLD));
  load_started_ = false;
}

// ---- configuration ----

void TerrainManager::on_variable_changed(const char* name) {
  // Applies a changed setting to the regions already loaded. Names that match no branch are
  // ignored.
  const std::string which(name);
  if (which == "vg_show_region_borders" || which == "vg_show_subregion_borders") {
    const bool on = int_var(name) != 0;
    (which == "vg_show_region_borders" ? show_region_borders_ : show_subregion_borders_) = on;
    MutexLock hold(mutex_);
    const bool subregions = which == "vg_show_subregion_borders";
    for (auto& [key, region] : regions_) update_border(*region, subregions, false);
  } else if (which == "snd_sound_volume") {
    GlobalVars* v = vars();
    set_sound_volume(v ? v->get_float_var(name) : 0.0f);
  } else if (which == "vg_water_lod") {
    // The map-object nodes keep no water detail yet.
  } else if (which == "vg_show_dynamic_mapobjects") {
    // The same test as in creation_notify: only the value 1 shows them. The flag is stored as well
    // as applied to the nodes present now.
    const bool shown = int_var(name) == 1;
    show_dynamic_mapobjects_ = shown;
    MutexLock hold(mutex_);
    for (auto& [key, region] : regions_) {
      for (TerrainRegion::MapObject& entry : region->map_objects) {
        if (entry.dynamic && entry.node) entry.node->hide(!shown);
      }
    }
  } else if (which == "cl_terrain_load_radius") {
    // The region stays the same, so only force gets the load past the check in request_load. While
    // a load is running, nothing is queued for it.
    request_load(get_current_region(), int_var(name), true);
  } else if (which == "vg_terrain_texture_quality" || which == "vg_cluster_object_factor" ||
             which == "vg_cluster_object_enabled" || which == "dbg_disable_mapobjects") {
    // Follows the same rule as set_editor_grids. The refresh is queued for the main thread, and
    // only when there is a world map to refresh.
    map_objects_enabled_ = !editor_grids_ || int_var("dbg_disable_mapobjects") == 0;
    if (get_world_map()) queue_refresh_regions();
  }
}

void TerrainManager::on_reload_ambient_sounds(Message*) {
  // Runs on the sender's thread under the entity lock: the reload itself is
  // the main thread's, at the next frame.
  ambient_reload_requested_ = true;
}

// ---- shutdown ----

void TerrainManager::shutdown_entity(Message* msg) {
  // Comes before any change, so a refused message leaves the manager fully working.
  if (refused_from_network(msg)) return;
  lock();
  load_position_changed.clear();
  unlock();
  // Not under the entity lock, which comes after every other lock.
  frame_handler();
  ThreadedEntity::shutdown_entity(msg);
}

// Deletes a job; at shutdown it first settles the objects the job points to, so that each one is
// deleted or finds an owner. Kinds that carry only numbers, or nodes other jobs account for, need
// nothing more.
void TerrainManager::free_job(TerrainJob* job, bool at_shutdown) {
  if (!job) return;
  if (at_shutdown) {
    switch (job->kind) {
      case DESTROY_REGION:
        destroy_region(job->pointer<TerrainRegion>(0));
        break;
      case DESTROY_MAPOBJECT:
        delete job->pointer<MapObjectNode>(0);
        break;
      case ADD_SCENE_NODE: {
        auto* child = job->pointer<Scene::Node>(0);
        auto* parent = job->pointer<Scene::Node>(1);
        // A child that already has a parent is owned there, and adding it again would give it two.
        if (child && parent && !child->get_parent()) parent->add_child(child, false);
        break;
      }
      case UPDATE_VOLUME_NODE: {
        auto* node = job->pointer<Scene::VolumeNode>(0);
        auto* volume = job->pointer<Volume>(1);
        // Hands the volume to its node, as running the job would have done, so that it is freed
        // with the node.
        if (node && volume) node->set_original_volume(volume, true);
        break;
      }
      case SET_CLUSTER_NODE:
      case SET_SOUND_NODE:
        // The normal handler already covers both cases, giving the node to its subregion or
        // deleting it when there is none.
        run_external_job(*job);
        break;
      default:
        break;
    }
  }
  delete job;
}

}  // namespace Terrain
