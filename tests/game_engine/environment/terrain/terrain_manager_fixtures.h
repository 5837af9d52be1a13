#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/platform/thread_number.h"
#include "core_engine/scene/logic/scenegraph/height_map_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/environment/terrain/cluster_object_node.h"
#include "game_engine/environment/terrain/terrain_job.h"
#include "game_engine/environment/terrain/terrain_manager.h"
#include "game_engine/environment/terrain/terrain_region.h"
#include "game_engine/environment/terrain/types/terrain_world_map.h"
#include "tests/support/memory_material_loader.h"

// A terrain manager whose region callbacks and internal jobs are recorded,
// with the state its tests set reachable. With build_records the region
// callbacks make a bare record (a height-map node, nothing else).
namespace terrain_manager_fixtures {

using Terrain::TerrainJob;
using Terrain::TerrainManager;
using Terrain::TerrainRegion;

class RecordingManager : public TerrainManager {
 public:
  Outcome run_internal_job(TerrainJob* job) override {
    {
      std::lock_guard<std::mutex> hold(record_mutex);
      kinds.push_back(job->kind);
    }
    return TerrainManager::run_internal_job(job);
  }
  bool region_generated_callback(Point2D region, Point2D cell, TerrainJob& job) override {
    if (real_callbacks) return TerrainManager::region_generated_callback(region, cell, job);
    return made(region, job, false);
  }
  bool empty_region_generated_callback(Point2D region, Point2D cell, TerrainJob& job) override {
    if (real_callbacks) return TerrainManager::empty_region_generated_callback(region, cell, job);
    return made(region, job, true);
  }
  void subregion_updated_callback(Point2D region, Point2D cell, Point2D subregion) override {
    {
      std::lock_guard<std::mutex> hold(record_mutex);
      ++subregion_updates;
    }
    if (real_callbacks) TerrainManager::subregion_updated_callback(region, cell, subregion);
  }
  Terrain::ClusterObjectNode* create_cluster_object_node() override {
    Terrain::ClusterObjectNode* node = TerrainManager::create_cluster_object_node();
    ++cluster_nodes_made;
    node->destroyed.connect([this] { ++cluster_nodes_deleted; });
    return node;
  }
  void reload_zone_sounds() override { reloads_on_main.push_back(is_main_thread()); }

  std::vector<int32_t> job_kinds() {
    std::lock_guard<std::mutex> hold(record_mutex);
    return kinds;
  }

  // ---- reach into the state ----
  // The world map arrives and its UNLOAD_ALL_REGIONS runs at once.
  void arrive(Terrain::TerrainWorldMap* world) {
    world_map_arrived(world);
    while (get_external_queue_size() > 0) {
      std::unique_ptr<TerrainJob> job(drop_external_front());
      run_external_job(*job);
    }
  }
  void arrive_only(Terrain::TerrainWorldMap* world) { world_map_arrived(world); }
  void set_drain(bool on) { drain_mode_ = on; }
  void set_in_progress(bool on) { load_in_progress_ = on; }
  // As the internal consumer does once a load's queue ran empty.
  void set_notify_pending() { append_notification(REGION_LOAD_FINISHED); }
  void add_pending(const LoadRequest& request) {
    MutexLock hold(get_mutex());
    pending_requests_.push_back(request);
  }
  bool add_region(std::unique_ptr<TerrainRegion> region) {
    return insert_region(std::move(region));
  }
  // A bare record at region (x, z) with a height-map node; the table's.
  TerrainRegion* add_bare_region(int32_t x, int32_t z) {
    auto record = std::make_unique<TerrainRegion>();
    record->coordinates = Point2D(x, z);
    record->set_height_map_node(new Scene::HeightMapNode());
    TerrainRegion* kept = record.get();
    return add_region(std::move(record)) ? kept : nullptr;
  }
  // The kinds of the queued jobs, which are freed.
  std::vector<int32_t> take_internal() {
    std::vector<int32_t> out;
    while (get_internal_queue_size() > 0) {
      std::unique_ptr<TerrainJob> job(drop_internal_front());
      out.push_back(job->kind);
      last_internal = *job;
    }
    return out;
  }
  // Freed as at destruction: what a job hands over (a node to its parent,
  // a volume to its node) is handed over, nothing reaches the scene.
  std::vector<int32_t> take_external() {
    std::vector<int32_t> out;
    while (get_external_queue_size() > 0) {
      TerrainJob* job = drop_external_front();
      out.push_back(job->kind);
      free_job(job, true);
    }
    return out;
  }

  bool build_records = false;
  // The manager's own region callbacks run (and are still counted).
  bool real_callbacks = false;
  std::atomic<int> cluster_nodes_made{0};
  std::atomic<int> cluster_nodes_deleted{0};
  std::mutex record_mutex;
  std::vector<int32_t> kinds;
  int subregion_updates = 0;
  std::vector<bool> reloads_on_main;
  TerrainJob last_internal;

 private:
  bool made(Point2D region, TerrainJob& job, bool empty) {
    if (!build_records) return true;
    TerrainRegion* record = add_bare_region(region.x, region.y);
    if (!record) return false;
    record->empty = empty;
    job.payload[2] = TerrainJob::pack_pointer(record);
    return true;
  }
};

// The names of the materials the renderer was asked for.
class NamingMaterialLoader : public MemoryMaterialLoader {
 public:
  CountedPtr<IMaterial> create_material(const char* name) override {
    asked.push_back(name ? name : "");
    return {};
  }
  std::vector<std::string> asked;
};

// A world map of 3 x 3 regions of 4 cells of 2 metres: regions are 8
// metres wide.
inline CountedPtr<Terrain::TerrainWorldMap> small_world_map(int32_t id) {
  auto world = CountedPtr<Terrain::TerrainWorldMap>::adopt(new Terrain::TerrainWorldMap(id));
  world->set_cell_size(2);
  world->set_region_size(4);
  world->set_region_counts(3, 3);
  return world;
}

}  // namespace terrain_manager_fixtures
