#pragma once

#include <cstdint>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/point2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/platform/mutex.h"
#include "game_engine/environment/terrain/mesh_generator.h"
#include "game_engine/environment/terrain/mesh_generator_owner.h"

namespace Terrain {

class MapobjectInstance;
class RegionBase;
class TerrainResourceLoader;

// Decides which regions around a centre must exist and drives the mesh
// generator and the resource loader: a load opens a loader batch; once the
// batch is in, the generator's window is set from the loader's visible
// regions and every inner cell is announced for generation; regions that
// left the window are announced when the old ones are unloaded. Owned by
// the terrain manager, which turns the signals into jobs.
//
// Runs on the terrain thread, except the loader's batch-finished slot
// (the main thread, or load's caller), which sets a flag under the
// region-list lock. The lock is never held while calling the loader.
class MapManager : public MeshGeneratorOwner {
 public:
  using CellSignal = sigc::signal<void, Point2D>;
  // Region coordinates, grid cell.
  using RegionSignal = sigc::signal<void, Point2D, Point2D>;

  static constexpr int32_t kSubregionsPerSide = MeshGenerator::kSubregionsPerSide;
  // The grid cell given for a region whose cell has left the window.
  static constexpr Point2D kNoCell{-1, -1};

  explicit MapManager(TerrainResourceLoader* loader = nullptr);
  ~MapManager() override;
  MapManager(const MapManager&) = delete;
  MapManager& operator=(const MapManager&) = delete;

  // ---- fields ----
  int32_t get_world_map_id() const { return world_map_id_; }
  void set_world_map_id(int32_t id) { world_map_id_ = id; }
  int32_t get_subregions_per_side() const { return kSubregionsPerSide; }
  // Of the last window set, in regions.
  int32_t get_window_width() const { return window_width_; }
  int32_t get_window_depth() const { return window_depth_; }
  MeshGenerator& get_mesh_generator() { return generator_; }
  TerrainResourceLoader* get_loader() const { return loader_; }
  // Follows the new loader's batches; none stops loading.
  void set_loader(TerrainResourceLoader* loader);
  Mutex& get_region_list_mutex() { return region_list_mutex_; }

  // ---- operations ----
  // Opens a loader batch around the centre region, then announces
  // initialize generator.
  void load(Point2D centre, int32_t radius);
  // False until the batch of the last load is in, or while the loader
  // cannot hand out the window; else sets the window and announces every
  // inner cell for generation.
  bool initialize_generator();
  // Region ready when the cell's region has data, else empty region ready.
  void generate_region(Point2D cell);
  // Asks the loader for the cell's map objects; always finished.
  bool generate_mapobjects(int32_t x, int32_t z);
  // Announces the regions that left the window and the cells outside it.
  void unload_old();
  void unload(int32_t region_id);
  // The region column and row under a position; (-1, -1) before the world
  // map is known.
  Point2D region_at(const Vector3D& position);

  // ---- MeshGeneratorOwner ----
  void cell_dropped(const Point2D& grid, int32_t row, int32_t column) override;
  void region_released(int32_t region_id) override;
  void subregion_changed(const Point2D& region_grid, int32_t row, int32_t column, int32_t i,
                         int32_t j) override;
  void cell_changed(int32_t row, int32_t column) override;

  // ---- signals ----
  CellSignal generate_region_signal;
  // No emitter here: the terrain manager queues the job itself.
  CellSignal generate_map_objects_signal;
  sigc::signal<void> initialize_generator_signal;
  RegionSignal region_ready_signal;
  RegionSignal empty_region_ready_signal;
  // Position, region base; no emitter here.
  sigc::signal<void, Point2D, RegionBase*> region_updated_signal;
  RegionSignal region_left_signal;
  sigc::signal<void, int32_t> unload_signal;
  // Region coordinates, grid cell, subregion (i, j).
  sigc::signal<void, Point2D, Point2D, Point2D> subregion_updated_signal;
  // Position, map-object record; no emitter here.
  sigc::signal<void, Point2D, MapobjectInstance*> map_object_removed_signal;
  // Emitted by the terrain manager once a region, or a place without one,
  // is generated.
  RegionSignal region_generated_signal;
  RegionSignal region_regenerated_signal;

 private:
  struct Shown {
    Point2D grid;
    int32_t region_id;
  };

  void on_batch_finished();
  bool batch_finished();

  int32_t world_map_id_ = -1;
  int32_t window_width_ = 0;
  int32_t window_depth_ = 0;
  Point2D centre_{0, 0};
  int32_t radius_ = 0;
  Point2D window_min_{0, 0};
  Point2D window_max_{-1, -1};
  MeshGenerator generator_;
  TerrainResourceLoader* loader_ = nullptr;
  sigc::connection batch_connection_;
  Mutex region_list_mutex_{"map_manager_region_list_mutex"};
  // Under the region-list lock.
  bool batch_finished_ = false;
  // The regions of the window before the last move that are not in the
  // new one, announced by unload_old.
  std::vector<Shown> left_;
};

}  // namespace Terrain
