#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/threaded_entity.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/point2d.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/platform/mutex.h"
#include "game_engine/environment/terrain/map_object_node_owner.h"
#include "game_engine/environment/terrain/terrain_job.h"
#include "game_engine/environment/terrain/types/mapobject_instance.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/types/terrain_world_map.h"
#include "game_engine/environment/terrain/world_grids.h"

class DeferredLightsCustomRenderer;
class IMaterial;
class Mesh;
class Message;
class Volume;

namespace Scene {
class Node;
class RoomNode;
class SceneGraph;
class VolumeNode;
}  // namespace Scene

namespace Terrain {

class ClipmapsCustomRenderer;
class ClusterObjSystem;
class ClusterObjectNode;
class MapManager;
class MapObjectNode;
class SubregionNode;
class TerrainCustomRenderer;
class TerrainLayerTypes;
class TerrainRegion;
class TerrainResourceLoader;
class ZoneGrid;

// The entity "terrain_manager": streams the terrain around the player. It
// owns the map manager and one record per loaded region, and works two job
// queues: the internal one on its own thread (the terrain thread: loading
// and generating region data), the external one on the main thread from
// "terrain_manager_timer", one job per frame unless drain mode is on
// (everything that edits the live scene).
//
// Lock order, outermost first: the resource loader's mutex (its signals are
// emitted under it), "terrain_manager_mutex" (region table, pending load
// requests, notifications, counters, current region), then
// "terrain_manager_internal_queue_mutex", then
// "terrain_manager_external_queue_mutex", then the entity's own lock. No
// thread sleeps holding any of them, a consumer never holds its queue mutex
// while a job runs, and none of them is held while the mesh generator's
// grid lock is taken (the generator calls out under that lock).
class TerrainManager : public ThreadedEntity, public MapObjectNodeOwner {
 public:
  static constexpr const char* kTypeName = "terrain_manager";
  static constexpr const char* kModule = "Terrain Scene Manager";
  static constexpr const char* kUpdateModule = "Environment Terrain Scene Manager";
  static constexpr const char* kRegionUpdateModule = "Environment Terrain Manager";
  static constexpr const char* kSubregionModule = "Terrain Manager";
  // The height of an empty region's samples where no region base exists.
  static constexpr float kEmptyFillHeight = 0.0f;
  // Renderers below this capability level get no cluster objects.
  static constexpr int32_t kClusterObjectShaderModel = 2;
  static constexpr const char* kTimerName = "terrain_manager_timer";
  static constexpr const char* kMutexName = "terrain_manager_mutex";
  static constexpr const char* kInternalQueueMutexName = "terrain_manager_internal_queue_mutex";
  static constexpr const char* kExternalQueueMutexName = "terrain_manager_external_queue_mutex";
  static constexpr const char* kFlatMaterialName = "material.flat";
  static constexpr const char* kReloadAmbientSounds = "reload_ambient_sounds";
  // Renderers above this capability level get the deferred lights pass.
  static constexpr int32_t kDeferredLightsShaderModel = 2;
  // The variables whose changes the manager follows, in connection order.
  static constexpr const char* kFollowedVariables[] = {
      "vg_show_region_borders",     "vg_show_subregion_borders",
      "vg_show_dynamic_mapobjects", "vg_water_lod",
      "cl_terrain_load_radius",     "dbg_disable_mapobjects",
      "vg_terrain_texture_quality", "vg_cluster_object_factor",
      "vg_cluster_object_enabled",  "snd_sound_volume",
      "vg_grid_distance_factor",    "vg_collision_load_radius"};

  enum Notification : int32_t { REGION_LOAD_FINISHED = 0, MAP_OBJECTS_FINISHED = 1 };

  // ---- fixed values of the queries, probe, borders and export ----
  // get_region_origin_offset without world map data.
  static constexpr float kNoWorldOffset = 0.0f;
  // The length of a pick ray.
  static constexpr float kPickLength = 10000.0f;
  // How far a load request moves before the collision probe runs again.
  static constexpr float kProbeDistance = 16.0f;
  // Added to a spatial layer's cell size for the probe's cubes.
  static constexpr float kProbeLayerMargin = 8.0f;
  static constexpr int32_t kProbeMaxNodes = 20000;
  // The spatial type the probe queries: plain and static collision volumes.
  static constexpr int32_t kProbeSpatialType = 0;
  // How far region borders float above the ground.
  static constexpr double kRegionBorderLift = 2.0;
  static constexpr float kSubregionBorderLift = 1.0f;
  // The subregion borders' second leg, moved along x off the region's.
  static constexpr float kSubregionSideOffset = 0.25f;
  // What a debug border node carries in its draw settings.
  static constexpr int32_t kBorderDrawSetting = 25;
  // Half size of the export's first query box, centred at the origin.
  static constexpr float kExportQueryHalfSize = 1.0e6f;
  static constexpr const char* kRegionBorderName = "Region Border";
  static constexpr const char* kSubregionBorderName = "Subregion Border";
  static constexpr const char* kHeightmapExportPath = "export/heightmap.raw";
  static constexpr const char* kTerrainExportName = "terrain_export";
  // The normal computation's constants, shared with pick.
  static constexpr float kNormalHeightScale = WorldGrids::kHeightScale;
  static constexpr float kNormalC = WorldGrids::kNormalC;
  static constexpr float kNormalD = WorldGrids::kNormalD;
  static constexpr float kNormalE = WorldGrids::kNormalE;
  static constexpr float kNormalA = WorldGrids::kNormalA;
  static constexpr float kNormalB = WorldGrids::kNormalB;
  // A debug border's primitive draw settings: the float, the primitive type,
  // the colour mode and the colour.
  struct BorderDrawSettings {
    float value;
    uint32_t primitive_type;
    uint32_t color_mode;
    uint32_t color;
  };
  static constexpr BorderDrawSettings kRegionBorderSettings{1.0f, 3, 1, 0xFF2020FFu};
  static constexpr BorderDrawSettings kSubregionBorderSettings{1.0f, 3, 1, 0xFFFF20FFu};

  // A load request waiting for the world map or for the load in progress.
  struct LoadRequest {
    Vector3D position;
    int32_t radius = 0;
    bool drain = false;
    bool force = false;
  };

  TerrainManager();
  // Stops the terrain thread first, then frees every job and record.
  ~TerrainManager() override;
  TerrainManager(const TerrainManager&) = delete;
  TerrainManager& operator=(const TerrainManager&) = delete;

  static std::unique_ptr<Entity> create();
  // (x << 16) | (z & 0xFFFF).
  static uint32_t region_key(int32_t x, int32_t z) {
    return (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(z) & 0xFFFFu);
  }

  // ---- Entity ----
  void register_message_handlers() override;
  // Initialisation with the creation record (may be none).
  void creation_notify(Message* init_msg) override;
  // Disconnects load_position_changed, runs the frame handler once and
  // reports readiness.
  void shutdown_entity(Message* msg) override;
  // The terrain thread: one pass of the internal consumer, then a pause.
  void thread_iteration() override;

  // ---- set up by the owner ----
  void set_scene_graph(Scene::SceneGraph* graph);
  Scene::SceneGraph* get_scene_graph() const { return scene_graph_; }
  Scene::RoomNode* get_room() const { return room_; }
  // Stores the id in the map manager, asks the loader ("terrain_resource_
  // loader":0, made when missing) for the world map and connects the map
  // manager's and the loader's signals to the job producers.
  void set_world_map_id(int32_t id);
  MapManager* get_map_manager() const { return map_manager_.get(); }
  TerrainResourceLoader* get_loader() const { return loader_.load(std::memory_order_acquire); }
  // None before the world map arrived.
  TerrainWorldMap* get_world_map();

  // ---- queues ----
  void queue_unload(int32_t region_id);
  void queue_kill(Point2D region, Point2D cell);
  // Takes the job.
  void queue_internal(TerrainJob* job);
  void queue_add_scene_node(Scene::Node* child, Scene::Node* parent);
  void queue_set_cluster_node(ClusterObjectNode* cluster_node, SubregionNode* subregion_node);
  void queue_set_sound_node(Scene::Node* sound_node, SubregionNode* subregion_node);
  void queue_register_volume_node(Scene::VolumeNode* node);
  void queue_update_volume_node(Scene::VolumeNode* node, Volume* volume);
  void queue_refresh_regions();
  // Takes the job.
  void queue_external(TerrainJob* job);
  bool is_notify_pending();
  Point2D get_current_region();
  void lock_internal_queue() { internal_queue_mutex_.lock(); }
  void unlock_internal_queue() { internal_queue_mutex_.unlock(); }
  void lock_external_queue() { external_queue_mutex_.lock(); }
  void unlock_external_queue() { external_queue_mutex_.unlock(); }
  // Internal queue, external queue, entity lock; released in that order.
  void lock_all();
  void unlock_all();
  // The front job, now the caller's; the caller makes sure there is one.
  TerrainJob* drop_internal_front();
  TerrainJob* drop_external_front();
  // Under the queue's mutex.
  size_t get_internal_queue_size();
  size_t get_external_queue_size();
  // External jobs queued since creation.
  uint64_t get_external_jobs_queued();

  // What notification 1 does: the pending window is forgotten, the probe
  // is due again and terrain_loaded fires.
  void finish_loading();
  void notify_map_objects_finished();
  // The first is kept; the second is the place-on-terrain flag.
  void set_terrain_flags(bool first, bool place_on_terrain);
  bool get_place_on_terrain() const { return place_on_terrain_.load(); }
  void set_editor_grids(bool on);
  bool are_editor_grids_enabled() const { return editor_grids_.load(); }
  bool are_map_objects_enabled() const { return map_objects_enabled_.load(); }

  // Passed to the clipmap renderer.
  void set_clipmap_mode(int32_t mode);
  void set_clipmap_water(bool on);
  void set_clipmap_wireframe(bool on);
  void set_clipmap_detail(bool on);
  ClipmapsCustomRenderer* get_clipmaps_renderer() const { return clipmaps_.get(); }
  TerrainCustomRenderer* get_terrain_renderer() const { return terrain_renderer_.get(); }
  DeferredLightsCustomRenderer* get_deferred_lights_renderer() const {
    return deferred_lights_.get();
  }
  IMaterial* get_flat_material() const { return flat_material_.get(); }

  // ---- map objects ----
  // A node for the data, with this manager as owner; counted as created.
  MapObjectNode* create_map_object_node(MapobjectInstance* data);
  // Counted as ready; announces the node's map-object id on the main
  // thread (a call from another thread is announced by the next frame).
  void map_object_node_ready(MapObjectNode& node) override;
  // Takes the entry of the record out of the region at the position; its
  // node is deleted on the main thread (DESTROY_MAPOBJECT).
  void remove_map_object(Point2D position, MapobjectInstance* record);

  // ---- load requests (main thread) ----
  bool queue_load_request(const Vector3D& position, int32_t radius, bool drain, bool force);
  bool request_load(Point2D region, int32_t radius, bool force);
  void set_loading_enabled(bool on) { loading_enabled_ = on; }
  bool is_loading_enabled() const { return loading_enabled_.load(); }
  Vector3D get_last_requested_position();
  bool is_load_started() const { return load_started_.load(); }
  bool is_load_in_progress() const { return load_in_progress_.load(); }
  bool is_drain_mode() const { return drain_mode_.load(); }
  size_t get_pending_request_count();

  // ---- queries (any thread, under the mesh generator's grid lock) ----
  float get_height(float x, float z);
  Vector3D get_normal(float x, float z);
  // (x, z).
  Vector3D get_normal(const Vector2D& position);
  std::vector<int32_t> get_zones(float x, float z);
  std::vector<int32_t> get_zones(const Vector2D& position);
  // At most max ids into buffer; how many it copied.
  int32_t get_zones(float x, float z, int32_t* buffer, int32_t max);
  // Against the world map's water level; false without world map data.
  bool is_below_water(const Vector3D& position);
  bool is_deeper_than(float depth, const Vector3D& position);
  bool is_outside_current_region(const Vector3D& position);
  Vector3D get_region_origin_offset();
  // Region (bits 24-31, 16-23), index bits 7-15; null when the region is not
  // loaded or the index is past its placements.
  MapobjectInstance* get_map_object_placement(uint32_t id);
  // The node of that placement's entry in its region's record; null as above.
  MapObjectNode* get_map_object_node(uint32_t id);
  // The ground around (x, z) into the mesh (see MeshGenerator::
  // build_ground_patch; y is the centre's height). Never waits for the grid
  // lock: false, doing nothing, when it is taken or ground meshes are off.
  bool build_ground_mesh(float x, float z, Mesh* mesh, const Matrix4D& matrix, bool flat,
                         float size, float angle, float y = 0.0f);
  // The first hit along the ray through the scene's physics; direction is
  // rewritten to the ray cast (direction / (length + E) x kPickLength).
  bool pick(const Vector3D& origin, Vector3D& direction, Vector3D& out);
  // Load requests whose collision probe queried the spatial index.
  int32_t get_probe_queries() const { return probe_queries_.load(); }

  // ---- debug switches ----
  void set_wireframe(int32_t value);
  void toggle_wireframe();
  void toggle_region_borders();
  void toggle_subregion_borders();

  // ---- world grids (under "terrain_manager_mutex") ----
  // The dirty loaded regions copied into the grids and the zone grid.
  void update_world_grids(bool mark_all);
  // False, logged, when the base has no heights.
  bool copy_region_heights(const RegionBase& base);
  void set_editor_highlight(const RegionBase& base, int32_t i, int32_t j);
  uint64_t get_cell_word(int32_t x, int32_t z);
  void set_cell_nibble(int32_t x, int32_t z, int32_t n, uint32_t value);
  // The zone grid stays the manager's; read it under get_mutex().
  ZoneGrid* get_zone_grid() { return zone_grid_.get(); }
  uint16_t get_height_sample(int32_t x, int32_t z);
  int32_t get_height_grid_width();
  int32_t get_height_grid_depth();
  // The world map's cell size; 0 without one.
  int32_t get_cell_size();
  // For readers that hold get_mutex().
  WorldGrids& get_world_grids() { return grids_; }

  // ---- editing (main thread) ----
  // resolution x resolution pixels, red in the lowest byte; a pixel past
  // the ones given is skipped.
  void import_colormap(std::span<const uint32_t> pixels, int32_t resolution);
  // Sends every modified loaded region to the loader's store; the count.
  int32_t store_modified_regions();
  // The collision geometry as "terrain_export" OBJ and the height grid as
  // "export/heightmap.raw"; false, logged, when a write failed.
  bool export_heightmap();

  // ---- region table ----
  // Under "terrain_manager_mutex"; the record stays the table's.
  TerrainRegion* find_region(int32_t x, int32_t z);
  size_t get_region_count();
  Mutex& get_mutex() { return mutex_; }

  // ---- the frame and the consumers ----
  // Main thread, every frame.
  void frame_handler();
  // One pass over the internal queue (the terrain thread).
  void run_internal_consumer();
  // The external queue (the main thread).
  void run_external_consumer();

  // ---- region callbacks (terrain thread) ----
  // Builds the region's record into the table and the job's payload;
  // false when it cannot be made. Here: true without a record.
  virtual bool region_generated_callback(Point2D region, Point2D cell, TerrainJob& job);
  virtual bool empty_region_generated_callback(Point2D region, Point2D cell, TerrainJob& job);
  virtual void subregion_updated_callback(Point2D region, Point2D cell, Point2D subregion);
  virtual void region_updated_callback(Point2D position, RegionBase* region_base);

  // The height of the base's cell triangle under the region-local point
  // (x, z), split along the diagonal from (c + 1, r) to (c, r + 1); cells
  // past the last are held at it.
  static float triangle_height(const RegionBase& base, float x, float z);

  // ---- signals, in this order ----
  sigc::signal<void> terrain_loaded;
  // A map object's node finished loading: its map-object id; main thread.
  sigc::signal<void, uint32_t> map_object_loaded;
  sigc::signal<void> world_map_ready;
  sigc::signal<void, Vector3D> load_position_changed;
  sigc::signal<void> ambient_sounds_reloaded;

 protected:
  enum class Outcome { GO_ON, MAY_END, STOP };

  // The zone sounds read again; main thread, under the external queue
  // mutex. Nothing here: the zone sounds are not loaded yet.
  virtual void reload_zone_sounds();
  // The region's debug borders built or deleted for the current switches.
  virtual void update_region_borders(TerrainRegion& region);
  // The sound volume passed to every subregion's sound node. Nothing here.
  virtual void set_sound_volume(float volume);
  // The world grid's normals over the base's cells, when its normals flag
  // is set (then cleared).
  virtual void update_region_normals(RegionBase& base);
  // The cluster-object node a subregion update builds.
  virtual ClusterObjectNode* create_cluster_object_node();
  // Switches the collision volumes near a load request's position.
  virtual void update_collision_area(const Vector3D& position);
  // Builds the map-object nodes of arriving regions (terrain thread).
  virtual void map_objects_arrived(const std::vector<Point2D>& regions,
                                   const std::vector<CountedPtr<MapobjectInstance>>& records);

  // Inserts the record under the region's key; false, keeping the table,
  // when the key is taken.
  bool insert_region(std::unique_ptr<TerrainRegion> region);
  // Destroys a record taken out of the table (main thread).
  void destroy_region(TerrainRegion* region);

  // The region column and row of a world position; (-1, -1) without the
  // world map.
  Point2D region_of(const Vector3D& position);

  // On the terrain thread a pass also ends once the thread is told to stop.
  void run_internal_pass(bool on_thread);
  virtual Outcome run_internal_job(TerrainJob* job);
  void run_external_job(TerrainJob& job);
  // Fills the record's height volume from its base and the neighbouring
  // cells' bases (the generator's cells, or the region grid's bases when
  // by_grid), S the world map's region size. Where a neighbour has none the
  // sample is `fallback` (keep: the volume's own value).
  enum class Fallback { OWN_LAST_CELLS, FILL_HEIGHT, KEEP };
  void fill_height_volume(TerrainRegion& record, Point2D cell, bool by_grid, Fallback fallback);
  // Steps of both region callbacks once the key is known to be free: the
  // nodes, the subregion grid, the height volume and the volume node.
  void build_record(TerrainRegion& record, Point2D region, Point2D cell,
                    const CountedPtr<RegionBase>& base, bool empty);
  // The common part of INIT and INIT_EMPTY.
  void complete_region(Point2D region, Point2D cell, TerrainRegion* record);
  void on_variable_changed(const char* name);
  void on_reload_ambient_sounds(Message* msg);
  void world_map_arrived(TerrainWorldMap* world_map);
  // The world grids sized and filled for the world map (under the mutex).
  void build_world_grids(TerrainWorldMap& world_map);
  // One border node of the record: built when shown and missing, deleted
  // when hidden; with rebuild a shown one is built again (its heights
  // changed).
  void update_border(TerrainRegion& region, bool subregions, bool rebuild);
  // Every loaded region base of the world map's table, grid z outer.
  std::vector<CountedPtr<RegionBase>> loaded_region_bases();
  void load_batch_finished();
  void loader_removed();
  void notification_region_load_finished();
  void reposition_regions();
  void refresh_regions();
  void unload_all_regions(int32_t world_map_id);
  void append_notification(int32_t value);
  void queue_external_pointers(int32_t kind, const void* first, const void* second);
  // Appends without a lock: the caller holds the queue's mutex.
  void pop_and_free_internal_front();
  void free_job(TerrainJob* job, bool at_shutdown);
  void debug_print(const std::string& line);
  bool debug_enabled();

  // ---- state, in order ----
  std::deque<LoadRequest> pending_requests_;
  std::deque<TerrainJob*> internal_queue_;
  std::deque<TerrainJob*> external_queue_;
  Vector3D last_requested_position_;
  std::atomic<bool> show_region_borders_{false};
  std::atomic<bool> show_subregion_borders_{false};
  std::atomic<bool> show_dynamic_mapobjects_{false};
  std::atomic<bool> drain_mode_{false};
  std::atomic<bool> loading_enabled_{true};
  std::atomic<bool> load_started_{false};
  std::atomic<bool> load_in_progress_{false};
  std::unique_ptr<MapManager> map_manager_;
  Scene::SceneGraph* scene_graph_ = nullptr;
  Scene::RoomNode* room_ = nullptr;
  Point2D current_region_{-1, -1};
  Point2D previous_current_region_{-1, -1};
  int32_t map_objects_created_ = 0;
  int32_t map_objects_ready_ = 0;
  std::atomic<bool> internal_busy_{false};
  std::atomic<bool> external_busy_{false};
  CountedPtr<ClipmapsCustomRenderer> clipmaps_;
  CountedPtr<TerrainCustomRenderer> terrain_renderer_;
  CountedPtr<DeferredLightsCustomRenderer> deferred_lights_;
  CountedPtr<TerrainWorldMap> world_map_;
  std::unordered_map<uint32_t, std::unique_ptr<TerrainRegion>> regions_;
  std::atomic<bool> map_objects_enabled_{true};
  bool notify_pending_ = false;
  std::atomic<bool> place_on_terrain_{false};
  std::atomic<bool> editor_grids_{false};
  // The creation record's "zone_list".
  DynamicDataStruct zone_list_;
  std::vector<int32_t> notifications_;
  FrameTimerEvent timer_{nullptr, 1, 1};
  Mutex mutex_{kMutexName};
  Mutex internal_queue_mutex_{kInternalQueueMutexName};
  Mutex external_queue_mutex_{kExternalQueueMutexName};
  bool probe_due_ = true;
  Vector3D last_probe_position_{-1.0f, -1.0f, -1.0f};
  std::unique_ptr<ZoneGrid> zone_grid_;
  CountedPtr<IMaterial> flat_material_;
  WorldGrids grids_;
  // Collision probe requests that queried the index (ours, for tests).
  std::atomic<int32_t> probe_queries_{0};

  // ---- bookkeeping of our own ----
  std::atomic<TerrainResourceLoader*> loader_{nullptr};
  bool terrain_flag_ = false;
  // From world map arrival until its UNLOAD_ALL_REGIONS ran; under
  // "terrain_manager_mutex".
  bool world_map_unload_pending_ = false;
  // Map-object ids made ready off the main thread, announced by the next
  // frame; under the external queue mutex.
  std::vector<uint32_t> ready_map_objects_;
  // Set by "reload_ambient_sounds" on any thread; the frame reloads.
  std::atomic<bool> ambient_reload_requested_{false};
  // Under the external queue mutex.
  uint64_t external_jobs_queued_ = 0;
  CountedPtr<ClusterObjSystem> cluster_objects_;
  TerrainLayerTypes* layer_types_ = nullptr;
  bool signals_connected_ = false;
  // The connection of subregion_updated_callback, blocked while the common
  // part of INIT announces the subregions it has just updated.
  sigc::connection subregion_connection_;
  std::vector<sigc::connection> connections_;
};

}  // namespace Terrain
