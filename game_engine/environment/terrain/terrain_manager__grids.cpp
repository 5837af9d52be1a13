// The terrain manager's world-size grids, the colour-map import, the store
// of modified regions and the height-map export.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/resource_system_extension/types/base/resource_binary.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "game_engine/environment/terrain/clipmaps_custom_renderer.h"
#include "game_engine/environment/terrain/map_manager.h"
#include "game_engine/environment/terrain/mesh_generator.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/terrain_manager.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "game_engine/environment/terrain/types/zone_grid.h"
#include "game_engine/environment/terrain/types/zones.h"

namespace Terrain {

namespace {

// Copies the loaded regions' data into world-size grids, imports colours into the regions, and
// writes changed regions and the terrain out. Much of it starts from loaded_region_bases: a
// rebuild or update copies the visually dirty bases into grids_, the colour import edits the bases
// and marks them modified, and the store hands modified ones to the loader. The two dirty flags
// and the modified flag carry the work from one call to the next. Access to grids_ is under
// mutex_, which the methods take themselves.
std::span<const uint8_t> binary_bytes(ResourceEntity* entity) {
  auto* binary = dynamic_cast<ResourceBinary*>(entity);
  // A null entity also ends here, since dynamic_cast of null gives null. The span returned below
  // is a view into the entity's buffer, so it must not outlive that buffer.
  if (!binary || !binary->buffer.data) return {};
  return {binary->buffer.data, static_cast<size_t>(binary->buffer.size)};
}

// Appends the volume's mesh under the matrix.
void append_volume_mesh(Mesh& into, const Volume& volume, const Matrix4D& matrix) {
  Mesh part;
  // A volume that yields no mesh adds nothing and is not treated as an error.
  if (!MeshUtils::mesh_from_polygon_volume(volume, part)) return;
  MeshUtils::transform_mesh(part, matrix);
  // The surfaces are copied because part is destroyed on return.
  for (uint32_t s = 0; s < part.get_surface_count(); ++s) {
    if (const Surface* surface = part.get_surface(s)) into.add_surface_copy(*surface);
  }
}

}  // namespace

// Walks the region table row by row and gathers the bases whose resource holds a region. The
// counted pointers keep the bases alive while the caller works on them. Without a loader, a world
// map or a region table the list is empty, so callers simply loop zero times.
std::vector<CountedPtr<RegionBase>> TerrainManager::loaded_region_bases() {
  std::vector<CountedPtr<RegionBase>> bases;
  TerrainResourceLoader* loader = get_loader();
  TerrainWorldMap* world = get_world_map();
  if (!loader || !world || !world->has_region_table()) return bases;
  for (int32_t z = 0; z < world->get_region_count_z(); ++z) {
    for (int32_t x = 0; x < world->get_region_count_x(); ++x) {
      const int32_t id = world->get_region_id(x, z);
      // An id of -1 marks a table slot without a region.
      if (id == -1) continue;
      Resource_TerrainRegion* resource = loader->get_region_resource(id);
      if (resource && resource->get_region()) bases.push_back(resource->get_region());
    }
  }
  return bases;
}

void TerrainManager::build_world_grids(TerrainWorldMap& world) {
  const int32_t size = world.get_region_size();
  // Widened to 64 bits before multiplying, so that the limit test sees the true size. With 3 by 2
  // regions of size 128 the grids become 384 by 256; a world that is empty or over kMaxCells gets
  // grids of 0 by 0.
  const int64_t w = static_cast<int64_t>(world.get_region_count_x()) * size;
  const int64_t h = static_cast<int64_t>(world.get_region_count_z()) * size;
  const bool fits = w > 0 && h > 0 && w * h <= WorldGrids::kMaxCells;
  {
    MutexLock hold(mutex_);
    grids_.resize(fits ? static_cast<int32_t>(w) : 0, fits ? static_cast<int32_t>(h) : 0,
                  editor_grids_);
  }
  // Comes after the resize, so that there is room to copy into, and outside the lock, because it
  // takes mutex_ itself.
  update_world_grids(false);
  TerrainResourceLoader* loader = get_loader();
  MutexLock hold(mutex_);
  // Needs the heights copied just before.
  grids_.compute_normals();
  // The world width in metres divided by 32: 1024 cells of size 2 give 2048 >> 5 = 64.
  const int64_t samples = (w * world.get_cell_size()) >> 5;
  grids_.size_usage_map(samples);
  if (!loader) return;
  const std::span<const uint8_t> usage = binary_bytes(loader->get_usage_resource());
  if (!usage.empty()) grids_.fill_usage_map(usage);
  const std::span<const uint8_t> weights = binary_bytes(loader->get_index_weight_resource());
  if (!weights.empty()) grids_.fill_index_weights(weights);
}

// Copies only bases flagged visually dirty, then clears the flag, so a second call without changes
// does nothing.
void TerrainManager::update_world_grids(bool mark_all) {
  // Must precede the loop, which skips bases that are not dirty.
  if (mark_all && map_manager_) map_manager_->get_mesh_generator().mark_all_visual_dirty();
  const std::vector<CountedPtr<RegionBase>> bases = loaded_region_bases();
  const bool highlight = editor_grids_ && clipmaps_ && clipmaps_->get_mode() == 2;
  bool copied = false;
  {
    MutexLock hold(mutex_);
    for (const CountedPtr<RegionBase>& base : bases) {
      if (!base->is_visual_dirty()) continue;
      // The zones are copied by value into the cell at the region's grid position; a position
      // without a cell is skipped.
      if (zone_grid_ && base->get_zones()) {
        if (Zones* cell = zone_grid_->get_cell(base->get_grid_x(), base->get_grid_z())) {
          *cell = *base->get_zones();
        }
      }
      grids_.copy_region(*base, highlight);
      base->set_visual_dirty(false);
      copied = true;
    }
  }
  // The clipmaps are reset once after the whole batch, and not at all when no region was copied.
  if (copied && clipmaps_) clipmaps_->reset();
}

bool TerrainManager::copy_region_heights(const RegionBase& base) {
  MutexLock hold(mutex_);
  if (grids_.copy_region_heights(base)) return true;
  log_message("WARNING: could not retrieve heights from region", "", Logger::WARNING, __FILE__,
              __LINE__);
  return false;
}

void TerrainManager::update_region_normals(RegionBase& base) {
  if (!base.is_normals_dirty()) return;
  MutexLock hold(mutex_);
  // Limits the work to this region's rectangle: origin 256 and width 128 pass 256 and 384 as the x
  // range.
  grids_.compute_normals(base.get_origin_x(), base.get_origin_z(),
                         base.get_origin_x() + base.get_width(),
                         base.get_origin_z() + base.get_depth());
  base.set_normals_dirty(false);
}

void TerrainManager::set_editor_highlight(const RegionBase& base, int32_t i, int32_t j) {
  MutexLock hold(mutex_);
  grids_.set_editor_highlight(base, i, j);
}

uint64_t TerrainManager::get_cell_word(int32_t x, int32_t z) {
  MutexLock hold(mutex_);
  return grids_.get_cell_word(x, z);
}

void TerrainManager::set_cell_nibble(int32_t x, int32_t z, int32_t n, uint32_t value) {
  MutexLock hold(mutex_);
  grids_.set_cell_nibble(x, z, n, value);
}

uint16_t TerrainManager::get_height_sample(int32_t x, int32_t z) {
  MutexLock hold(mutex_);
  return grids_.get_height(x, z);
}

// Width and depth are locked separately, so a resize can fall between the two calls. Code that
// needs a matching pair should read both under one lock, as export_heightmap does.
int32_t TerrainManager::get_height_grid_width() {
  MutexLock hold(mutex_);
  return grids_.get_width();
}

int32_t TerrainManager::get_height_grid_depth() {
  MutexLock hold(mutex_);
  return grids_.get_depth();
}

int32_t TerrainManager::get_cell_size() {
  TerrainWorldMap* world = get_world_map();
  // 0 means that there is no world map; callers must not divide by it unchecked.
  return world ? world->get_cell_size() : 0;
}

// ---- editing ----

void TerrainManager::import_colormap(std::span<const uint32_t> pixels, int32_t resolution) {
  std::ostringstream line;
  line << "Importing colormap of " << resolution << " resolution.";
  log_message(line.str(), "", Logger::WARNING, __FILE__, __LINE__);
  if (resolution <= 0) return;
  // Multiplied in 64 bits, since a resolution of 65536 squared no longer fits in 32. The smaller
  // of the two counts keeps the reads inside pixels.
  const auto given = std::min<uint64_t>(
      pixels.size(), static_cast<uint64_t>(resolution) * static_cast<uint64_t>(resolution));
  for (const CountedPtr<RegionBase>& base : loaded_region_bases()) {
    for (int32_t j = 0; j < base->get_depth(); ++j) {
      for (int32_t i = 0; i < base->get_width(); ++i) {
        // The image is indexed by world cell, row by row: at resolution 4, world cell x = 3, z = 2
        // reads pixel 2 * 4 + 3 = 11.
        const int64_t at =
            static_cast<int64_t>(base->get_origin_z() + j) * resolution + base->get_origin_x() + i;
        // A pixel past the ones given is left alone.
        if (at < 0 || static_cast<uint64_t>(at) >= given) continue;
        const uint32_t p = pixels[static_cast<size_t>(at)];
        // The lowest byte is the first channel, and the top byte is replaced by full alpha:
        // 0x00FF8040 becomes 64, 128, 255, 255.
        const RGBA_Color color(static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                               static_cast<int>((p >> 16) & 0xFF), 0xFF);
        const uint32_t before = base->get_color(i, j);
        base->set_color(i, j, color);
        // Compares the stored values, so importing the same colours again leaves the region
        // unmodified and out of the next store.
        if (base->get_color(i, j) != before) base->set_modified(true);
      }
    }
  }
}

// Returns how many regions were handed to the loader; 0 also when there is no loader.
int32_t TerrainManager::store_modified_regions() {
  TerrainResourceLoader* loader = get_loader();
  if (!loader) return 0;
  int32_t stored = 0;
  for (const CountedPtr<RegionBase>& base : loaded_region_bases()) {
    if (!base->is_modified()) continue;
    std::ostringstream line;
    line << "Storing region " << base->get_grid_x() << ',' << base->get_grid_z();
    log_message(line.str(), "", Logger::WARNING, __FILE__, __LINE__);
    loader->store_region(*base);
    base->set_modified(false);
    ++stored;
  }
  return stored;
}

// Writes two exports: a mesh of the terrain with the polygon volumes around it, then the raw
// height samples. A failed mesh export does not stop the raw one, but the result is still false.
// Without a scene graph or spatial index the mesh part is skipped and does not count as a failure.
bool TerrainManager::export_heightmap() {
  bool ok = true;
  Scene::GridSpatialIndex* index = scene_graph_ ? scene_graph_->get_spatial_index() : nullptr;
  if (index) {
    Mesh mesh;
    const float half = kExportQueryHalfSize;
    const AABB everything(Vector3D(-half, -half, -half), 2.0f * half, 2.0f * half, 2.0f * half);
    for (Scene::VolumeNode* node : index->query_box_copy(everything, 0)) {
      const Volume* volume = node ? node->get_original_volume() : nullptr;
      if (!volume || volume->get_type() != Volume::HEIGHT_MAP) continue;
      Matrix4D at = IDENTITY;
      at.set_translation(node->get_world_position());
      append_volume_mesh(mesh, *volume, at);
    }
    BoxVolume bounds;
    mesh.compute_bounding_box(bounds);
    AABB box;
    // box_offset is the negated minimum corner, so negating it gives the corner back. The box now
    // encloses the height maps alone and limits which polygon volumes are picked up next.
    box.set(Vector3D(-mesh.box_offset.x, -mesh.box_offset.y, -mesh.box_offset.z), mesh.box_size.x,
            mesh.box_size.y, mesh.box_size.z);
    for (Scene::VolumeNode* node : index->query_box_copy(box, 0)) {
      const Volume* volume = node ? node->get_original_volume() : nullptr;
      if (!volume || volume->get_type() != Volume::POLYGON) continue;
      append_volume_mesh(mesh, *volume, node->get_world_matrix());
    }
    // The bottom centre of the box at the origin.
    mesh.compute_bounding_box(bounds);
    Matrix4D shift = IDENTITY;
    // With x from 100 to 150, box_offset.x is -100 and the shift is -100 - 25 = -125, which puts
    // the mesh at -25 to 25. In y only the minimum moves to 0.
    shift.set_translation(Vector3D(mesh.box_offset.x - 0.5f * mesh.box_size.x, mesh.box_offset.y,
                                   mesh.box_offset.z - 0.5f * mesh.box_size.z));
    MeshUtils::transform_mesh(mesh, shift);
    mesh.set_name(kTerrainExportName);
    if (!MeshUtils::export_obj(mesh)) {
      log_message("Could not write the terrain export", "", Logger::ERROR_SEVERE, __FILE__,
                  __LINE__);
      ok = false;
    }
  }

  std::vector<uint8_t> bytes;
  int32_t w = 0, h = 0;
  {
    // The samples are copied out under the lock, so the slow file work below does not hold up
    // other users of the grids.
    MutexLock hold(mutex_);
    w = grids_.get_width();
    h = grids_.get_depth();
    bytes.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 2);
    for (uint16_t sample : grids_.get_heights()) {
      // Low byte first on every platform: 0x1234 is written as 0x34, 0x12. The file has no header,
      // so a reader must know the grid size.
      bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
      bytes.push_back(static_cast<uint8_t>(sample >> 8));
    }
  }
  make_directory("export");
  std::FILE* file = std::fopen(kHeightmapExportPath, "wb");
  if (!file) {
    log_message(std::string("Could not open ") + kHeightmapExportPath, "", Logger::ERROR_SEVERE,
                __FILE__, __LINE__);
    return false;
  }
  // Empty grids give zero bytes here, which counts as written and leaves an empty file.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered data, so a write error may show only here. The file is closed even
  // after a short write.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    log_message(std::string("Could not write ") + kHeightmapExportPath, "", Logger::ERROR_SEVERE,
                __FILE__, __LINE__);
    return false;
  }
  if (!ok) return false;
  log_message("Successfully exported raw heightmap", "", Logger::INFO, __FILE__, __LINE__);
  return true;
}

}  // namespace Terrain
