/*
 * Moves a window of regions over the map in steps that are chained through signals. load records
 * the centre and asks the loader for a batch; initialize_generator, which may be called again
 * while it answers false, then hands the visible grid to the generator and announces the inner
 * cells. generate_region answers for each cell with a ready or an empty signal, and unload_old
 * later announces the regions that fell out of the window.
 */
#include "game_engine/environment/terrain/map_manager.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/types/terrain_world_map.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "Map Manager";

// A base with id -1 counts as no region, just like a null pointer.
bool has_data(const CountedPtr<RegionBase>& region) {
  return region && region->get_id() != -1;
}

}  // namespace

MapManager::MapManager(TerrainResourceLoader* loader) : generator_(this) {
  set_loader(loader);
}

MapManager::~MapManager() {
  batch_connection_.disconnect();
  // The generator is a member and outlives this body, so it loses its owner here and cannot call
  // back into a manager being torn down.
  generator_.set_owner(nullptr);
}

void MapManager::set_loader(TerrainResourceLoader* loader) {
  batch_connection_.disconnect();
  loader_ = loader;
  if (loader_) {
    loader_->lock();
    batch_connection_ =
        loader_->load_batch_finished.connect(sigc::mem_fun(*this, &MapManager::on_batch_finished));
    loader_->unlock();
  }
}

void MapManager::on_batch_finished() {
  MutexLock hold(region_list_mutex_);
  batch_finished_ = true;
}

bool MapManager::batch_finished() {
  MutexLock hold(region_list_mutex_);
  return batch_finished_;
}

void MapManager::load(Point2D centre, int32_t radius) {
  {
    MutexLock hold(region_list_mutex_);
    // Clearing the flag must come before load_regions: cleared afterwards, it would wipe out a
    // batch that finished inside the call, and initialize_generator would answer false until
    // another batch ended.
    batch_finished_ = false;
    centre_ = centre;
    radius_ = radius;
  }
  // The batch may finish inside this call: the flag is set by then.
  if (loader_) loader_->load_regions(centre, radius);
  initialize_generator_signal.emit();
}

bool MapManager::initialize_generator() {
  if (!loader_ || !batch_finished()) return false;
  Point2D centre, origin, offset;
  int32_t radius = 0;
  {
    MutexLock hold(region_list_mutex_);
    centre = centre_;
    radius = radius_;
  }
  if (!generator_.get_world_map()) {
    CountedPtr<TerrainWorldMap> world = loader_->get_world_map();
    if (world) generator_.set_world_map(world.get());
  }
  TerrainResourceLoader::RegionGrid grid;
  if (!loader_->get_visible_regions(grid, origin, offset, centre, radius)) return false;
  // The grid starts at the lower corner of the loader's visible window,
  // with the radius cut as the loader cuts it.
  const Point2D limit(TerrainResourceLoader::kVisibleLimit, TerrainResourceLoader::kVisibleLimit);
  const TerrainResourceLoader::Window window = TerrainResourceLoader::region_window(
      centre, std::min(radius, TerrainResourceLoader::kMaxVisibleRadius), false, false, limit);

  // Regions shown before and not in the new window, by id: a reloaded
  // region comes back as another base.
  std::unordered_set<int32_t> kept;
  for (const auto& column : grid) {
    for (const CountedPtr<RegionBase>& region : column) {
      if (has_data(region)) kept.insert(region->get_id());
    }
  }
  {
    // Must run before set_window, which replaces the old cells compared here. The generator's lock
    // is held over the whole walk, so the row and column counts stay true for each get_cell.
    MutexLock hold(generator_.get_grid_mutex());
    const int32_t rows = generator_.get_rows(), columns = generator_.get_columns();
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        std::optional<MeshGenerator::Cell> cell = generator_.get_cell(r, c);
        if (cell && has_data(cell->region) && kept.count(cell->region->get_id()) == 0) {
          left_.push_back({Point2D(cell->grid_x, cell->grid_z), cell->region->get_id()});
        }
      }
    }
  }

  generator_.set_window(grid, window.lower);
  const auto width = static_cast<int32_t>(grid.size());
  const int32_t depth = width > 0 ? static_cast<int32_t>(grid[0].size()) : 0;
  {
    MutexLock hold(region_list_mutex_);
    window_width_ = width;
    window_depth_ = depth;
    window_min_ = window.lower;
    // Both bounds are inclusive: lower.x = 10 with width 4 gives 13. An empty grid gives a maximum
    // below the minimum, so every cell lies outside.
    window_max_ = Point2D(window.lower.x + width - 1, window.lower.y + depth - 1);
  }
  // The last row and column are left out because set_window treats them as the edge: a 4 by 4 grid
  // announces 9 cells. The signal also goes out for cells whose queued flag was carried over.
  for (int32_t r = 0; r + 1 < width; ++r) {
    for (int32_t c = 0; c + 1 < depth; ++c) {
      generator_.mark_for_generation(r, c);
      generate_region_signal.emit(Point2D(r, c));
    }
  }
  return true;
}

void MapManager::generate_region(Point2D cell) {
  std::optional<MeshGenerator::Cell> record = generator_.get_cell(cell.x, cell.y);
  if (!record) {
    log_message("generate_region: cell (" + std::to_string(cell.x) + ", " + std::to_string(cell.y) +
                    ") is outside the window\n",
                kModule, Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  const Point2D coordinates(record->grid_x, record->grid_z);
  if (has_data(record->region)) {
    region_ready_signal.emit(coordinates, cell);
  } else {
    empty_region_ready_signal.emit(coordinates, cell);
  }
}

bool MapManager::generate_mapobjects(int32_t x, int32_t z) {
  CountedPtr<RegionBase> region = generator_.get_region_base(x, z);
  if (loader_ && has_data(region)) loader_->request_map_objects(*region);
  // The flag is set even when there was no region or loader to ask, so such a cell does not wait
  // for objects.
  generator_.set_generated_objects(x, z, true);
  return true;
}

void MapManager::unload_old() {
  Point2D min, max;
  std::vector<Shown> left;
  {
    MutexLock hold(region_list_mutex_);
    min = window_min_;
    max = window_max_;
    // Swapping empties left_ under the lock, and the signals below then go out without holding it.
    left.swap(left_);
  }
  generator_.unload_outside(min, max);
  for (const Shown& shown : left) {
    region_left_signal.emit(shown.grid, kNoCell);
    unload_signal.emit(shown.region_id);
  }
}

void MapManager::unload(int32_t region_id) {
  if (loader_) loader_->unload_region(region_id);
}

Point2D MapManager::region_at(const Vector3D& position) {
  const TerrainWorldMap* world = generator_.get_world_map();
  if (!world) return kNoCell;
  const double span = static_cast<double>(world->get_cell_size()) * world->get_region_size();
  if (span <= 0.0) return kNoCell;
  // floor rather than a plain cast keeps negative positions apart: with a span of 100, x = -30
  // gives -0.3 and column -1, where a cast would give 0.
  return Point2D(static_cast<int32_t>(std::floor(position.x / span)),
                 static_cast<int32_t>(std::floor(position.z / span)));
}

void MapManager::cell_dropped(const Point2D& grid, int32_t row, int32_t column) {
  // The generator calls this from set_window and unload_outside with its grid lock held, so slots
  // of region_left_signal run under that lock.
  region_left_signal.emit(grid, Point2D(row, column));
}

void MapManager::region_released(int32_t region_id) {
  unload_signal.emit(region_id);
}

void MapManager::subregion_changed(const Point2D& region_grid, int32_t row, int32_t column,
                                   int32_t i, int32_t j) {
  subregion_updated_signal.emit(region_grid, Point2D(row, column), Point2D(i, j));
}

void MapManager::cell_changed(int32_t, int32_t) {}

}  // namespace Terrain
