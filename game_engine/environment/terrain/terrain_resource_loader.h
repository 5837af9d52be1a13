#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/math/point2d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/types/mapobject_instance.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/types/terrain_world_map.h"

namespace Terrain {

// The entity "terrain_resource_loader": fetches the terrain's resources
// (the world map, its regions, the world map's two BINARY maps and the
// resources map objects use) and holds them; counts load batches so the
// terrain manager learns when a window of regions is in; hands out the
// region bases of a window; stores edited regions and world maps back.
//
// Its handlers and its release timer run on the main thread; the map
// manager calls load_regions, get_visible_regions, unload_region and
// request_map_objects from the terrain thread. The region table, the
// batches and the map-object records change only under
// "terrain_resource_loader_mutex" (recursive).
class TerrainResourceLoader : public Entity {
 public:
  // A window of regions: columns [lower.x, upper.x), rows [lower.y, upper.y).
  struct Window {
    Point2D lower;
    Point2D upper;
    Point2D size() const { return Point2D(upper.x - lower.x, upper.y - lower.y); }
  };
  // Columns of rows: grid[c][r] is the region at (origin column + c,
  // origin row + r) of the window; none outside the world.
  using RegionGrid = std::vector<std::vector<CountedPtr<RegionBase>>>;
  using MapObjectsSignal = sigc::signal<void, const std::vector<Point2D>&,
                                        const std::vector<CountedPtr<MapobjectInstance>>&>;
  // The resource as it arrives; null when it failed or went.
  using MapObjectResourceSignal = sigc::signal<void, ResourceEntity*>;

  // The entity type name, registered with create.
  static constexpr const char* kTypeName = "terrain_resource_loader";
  // The priority of window loads, and of the world-wide pass.
  static constexpr int32_t kWindowPriority = 10;
  static constexpr int32_t kWorldPassPriority = 0;
  // The upper limit of get_visible_regions' windows.
  static constexpr int32_t kVisibleLimit = 100000;
  // get_visible_regions cuts a larger radius to this.
  static constexpr int32_t kMaxVisibleRadius = 256;

  TerrainResourceLoader();
  ~TerrainResourceLoader() override;

  // The entity factory of "terrain_resource_loader".
  static std::unique_ptr<Entity> create();

  // The window around `centre` for radius r. Symmetric: r < 2 gives the
  // centre alone, else [centre - (r - 1), centre + r). Not symmetric: r < 2
  // gives [centre, centre + 2), else [centre - (r - 1), centre + r + 1).
  // Negative lower bounds become 0 with the lower limit; upper bounds are
  // cut to `upper_limit` when given.
  static Window region_window(Point2D centre, int32_t radius, bool symmetric, bool lower_limit,
                              std::optional<Point2D> upper_limit);

  // ---- Entity ----
  void register_message_handlers() override;

  // ---- loading ----
  void request_world_map(int32_t id);
  // Opens a batch over the not-symmetric window around `centre` inside the
  // world and asks for the regions not yet held; load_batch_finished
  // follows once they are all in (at once when none is missing).
  void load_regions(Point2D centre, int32_t radius);
  // A new, empty batch (total -1): its id is distinct from every open one.
  int32_t new_load_batch();
  void unload_region(int32_t id);
  // The world map's regions are let go; the release timer runs until their
  // resource entities are gone. Only for the current world map's id.
  void unload_all(int32_t world_map_id);
  // The loaded region's entity; none for a failed or unknown region.
  Resource_TerrainRegion* get_region_resource(int32_t id);
  // Fills `grid` with the region bases of the window around `centre`; true
  // with the origin (0, 0) and the offset, the size of the symmetric window.
  // A region id missing from the table logs, leaves its cell empty and
  // answers false without writing origin or offset.
  bool get_visible_regions(RegionGrid& grid, Point2D& origin, Point2D& offset, Point2D centre,
                           int32_t radius);
  // True while the release timer runs: the terrain manager's job
  // consumers wait.
  bool is_busy() const { return busy_.load(std::memory_order_acquire); }
  // The current world map's data; none before it arrived.
  CountedPtr<TerrainWorldMap> get_world_map();

  // The world map's index-and-weight and zone usage resources while
  // world_map_data_ready runs (under the loader mutex); none otherwise.
  ResourceEntity* get_index_weight_resource() const { return weights_.resource; }
  ResourceEntity* get_usage_resource() const { return usages_.resource; }

  // ---- map objects ----
  // Emits map_objects_ready with the region's grid place once per map
  // object and the placements.
  void request_map_objects(RegionBase& region);
  // Adds a user, asking for the resource on the first one. Connect to the
  // signal under lock(); it stays valid for as long as it is held.
  std::shared_ptr<MapObjectResourceSignal> request_map_object_resource(int32_t id);
  bool is_map_object_resource_loaded(int32_t id);
  // Adds a user; the resource, or none without a record.
  ResourceEntity* acquire_loaded_map_object_resource(int32_t id);
  void release_map_object_resource(int32_t id);
  // The map-object resources held or asked for; read under lock().
  int32_t get_map_object_resource_count() const {
    return static_cast<int32_t>(map_objects_.size());
  }

  // ---- storing ----
  void store_region(RegionBase& region);
  void store_world_map();
  int32_t get_stored_regions_sent() const { return stored_sent_; }
  int32_t get_stored_regions_confirmed() const { return stored_confirmed_; }

  int lock() { return mutex_.lock(); }
  int unlock() { return mutex_.unlock(); }

  // Lets go of every region, the world map and the map-object resources.
  void release_everything();

  // ---- signals, in this order ----
  MapObjectsSignal map_objects_ready;
  // Not emitted by the loader.
  MapObjectsSignal map_objects_dropped;
  sigc::signal<void, RegionBase*> region_arrived;
  // Under the loader mutex.
  sigc::signal<void, TerrainWorldMap*> world_map_data_ready;
  // Under the loader mutex, on the thread that completed the batch (the
  // main one, or load_regions' caller): slots must not wait for a lock
  // that a caller of load_regions holds.
  sigc::signal<void> load_batch_finished;
  sigc::signal<void> stored_regions_confirmed;
  // Confirmed count, sent count.
  sigc::signal<void, int32_t, int32_t> store_progress;
  sigc::signal<void> everything_released;

 private:
  struct Batch {
    int32_t total = -1;
    int32_t loaded = 0;
    std::vector<int32_t> ids;
  };
  // A region answered: its entity, none when it failed or went.
  struct RegionEntry {
    Resource_TerrainRegion* entity = nullptr;
    sigc::connection reload;
    sigc::connection destroyed;
    void forget();
  };
  struct MapObjectResource {
    ResourceEntity* resource = nullptr;
    int32_t users = 0;
    std::shared_ptr<MapObjectResourceSignal> signal = std::make_shared<MapObjectResourceSignal>();
  };
  // A world-wide BINARY map of the world map: its entity once it answered.
  struct WorldBinary {
    ResourceEntity* resource = nullptr;
    bool answered = false;
  };

  void on_resource_loaded(Message* msg);
  void on_operation_response(Message* msg);
  void on_resource_load_failed(Message* msg);
  // The resource's type: the answer's "resource_name", else its entity's
  // type, else what the id was asked for as.
  std::string type_of(const Message& msg, int32_t id, ResourceEntity* entity);
  void region_loaded(const Message& msg, int32_t id, ResourceEntity* entity, bool failed);
  void world_map_loaded(int32_t id, ResourceEntity* entity, bool failed);
  void binary_loaded(int32_t id, ResourceEntity* entity);
  void map_object_loaded(int32_t id, ResourceEntity* entity, bool failed);
  // Every region of the world map is in: ask for the binary maps, or
  // announce the data when it has none.
  void check_world_pass();
  void check_world_binaries();
  // Logs when more arrived than the batch holds; true when complete.
  bool batch_complete(const Batch& batch) const;
  void on_region_reload(int32_t id);
  void on_region_destroyed(int32_t id);
  void on_release_tick();
  // The non-(-1) ids of the world map's table, grid z outer, x inner.
  std::vector<int32_t> world_region_ids() const;
  // Sends "request_resource_load" for one id or a list, with the batch id
  // as "load_request_id" when given.
  void send_request(int32_t id, std::optional<int32_t> priority, std::optional<int32_t> batch_id,
                    bool dont_fail);
  void send_request_list(const std::vector<int32_t>& ids, int32_t priority,
                         std::optional<int32_t> batch_id);
  void unparent(int32_t id);
  void send_update(Resource& resource, const char* type);
  const CountedPtr<RegionBase>& empty_region();

  void erase_region(int32_t id);

  std::unordered_map<int32_t, RegionEntry> regions_;
  std::unordered_map<int32_t, MapObjectResource> map_objects_;
  int32_t requested_world_map_ = -1;
  CountedPtr<TerrainWorldMap> world_map_;
  std::string world_map_description_;
  WorldBinary weights_;
  WorldBinary usages_;
  // The world-wide pass asked for the binary maps or announced the data.
  bool world_pass_done_ = false;
  int32_t stored_sent_ = 0;
  int32_t stored_confirmed_ = 0;
  std::unordered_map<int32_t, Batch> batches_;
  int32_t next_batch_id_ = 1;
  Mutex mutex_{"terrain_resource_loader_mutex"};
  std::vector<int32_t> pending_releases_;
  FrameTimerEvent release_timer_{nullptr, 1, 1};
  // Whether the release timer runs, for the terrain thread.
  std::atomic<bool> busy_{false};
  // The base of grid places without a region and of failed regions.
  CountedPtr<RegionBase> empty_region_;
};

}  // namespace Terrain
