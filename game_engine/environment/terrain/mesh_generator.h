#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/point2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/platform/mutex.h"
#include "game_engine/environment/terrain/mesh_generator_owner.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/types/terrain_world_map.h"

class Mesh;

namespace Terrain {

// The window of terrain regions loaded around the player: a grid of cells,
// one per region; row r, column c is the region at grid position
// (origin x + r, origin z + c). Every terrain query (height, normal, zones)
// and every ground patch goes through it under "mesh_generator_grid_mutex"
// (recursive), because the terrain thread moves the window while the main
// thread asks. Positions are in metres; heights of missing regions, and of
// places outside the window, are kDefaultHeight.
class MeshGenerator {
 public:
  struct Cell {
    CountedPtr<RegionBase> region;
    // The region is asked for.
    bool queued = false;
    bool objects_generated = false;
    // The grid place has no region.
    bool empty = false;
    bool subregions_ready = false;
    // In the window's last row or last column: only borders the rest.
    bool border = false;
    int32_t grid_x = -1;
    int32_t grid_z = -1;
  };
  // Rows of columns of region bases (none allowed) for set_window.
  using Layout = std::vector<std::vector<CountedPtr<RegionBase>>>;

  static constexpr int32_t kSubregionsPerSide = 4;
  static constexpr float kDefaultHeight = 0.0f;
  // The ground patch: n = trunc(size + kPatchMargin) / cell size cells per
  // side, from kPatchFactor * size before the centre; flat patches at
  // kFlatHeight; both lifts raise it above the ground it follows; texture
  // coordinates turn about (kPatchFactor, kPatchFactor).
  static constexpr float kPatchMargin = 4.0f;
  static constexpr float kPatchFactor = 0.5f;
  static constexpr float kFlatHeight = 0.0f;
  static constexpr float kFirstLift = 0.05f;
  static constexpr float kSecondLift = 0.01f;
  static constexpr float kTextureOffset = -kPatchFactor;
  // Most cells per side of one patch.
  static constexpr int32_t kMaxPatchCells = 512;

  explicit MeshGenerator(MeshGeneratorOwner* owner = nullptr);
  ~MeshGenerator();
  MeshGenerator(const MeshGenerator&) = delete;
  MeshGenerator& operator=(const MeshGenerator&) = delete;

  // Not owned; no query answers without one.
  void set_world_map(TerrainWorldMap* world_map);
  TerrainWorldMap* get_world_map() const { return world_map_.get(); }
  void set_owner(MeshGeneratorOwner* owner) { owner_ = owner; }
  Mutex& get_grid_mutex() { return grid_mutex_; }

  // ---- queries ----
  // Interpolated on the cell's two triangles, split along the diagonal
  // from (cs, 0) to (0, cs).
  float get_height(float x, float z);
  // Local cell (lx, lz) of the window: its region's height, or the
  // default height. Without cells it logs and gives 0.
  float get_cell_height(int32_t lx, int32_t lz);
  // The unit normal of the triangle the point lies on; up without a window.
  Vector3D get_normal(float x, float z);
  // The zone ids of the cell under the point.
  std::vector<int32_t> get_zones(float x, float z);

  // ---- cells ----
  int32_t get_rows();
  int32_t get_columns();
  // A copy; none outside the window.
  std::optional<Cell> get_cell(int32_t row, int32_t column);
  CountedPtr<RegionBase> get_region_base(int32_t row, int32_t column);
  // The first region base, rows then columns, at that region grid position.
  CountedPtr<RegionBase> find_region_base(int32_t grid_x, int32_t grid_z);
  bool has_generated_objects(int32_t row, int32_t column);
  void set_generated_objects(int32_t row, int32_t column, bool on);
  void set_subregions_ready(int32_t row, int32_t column, bool on);
  // Clears the four flags.
  void clear_queued(int32_t row, int32_t column);
  // Sets queued, unless the cell is queued or the window's last one.
  void mark_for_generation(int32_t row, int32_t column);
  void mark_all_visual_dirty();
  // Drops every cell whose grid position lies outside [min, max],
  // announcing it and the region it lets go.
  void unload_outside(const Point2D& min, const Point2D& max);
  // Moves the window: `origin` is the grid position of row 0, column 0.
  // Regions kept from the last window keep their flags; cells in the last
  // row or column are announced as dropped.
  void set_window(const Layout& layout, const Point2D& origin);
  // Forgets the window as it was before the last move.
  void clear_pending();
  size_t get_pending_count();

  // ---- subregions ----
  void queue_all_subregions();
  // Announces each queued subregion of a cell with a region, then each
  // such cell once; false when nothing was queued.
  bool flush_subregions();

  // Region mesh sizes for the world map's region size S at the last move:
  // (S + 1)^2 vertices, 2 S^2 triangles, 6 S^2 indices.
  int32_t get_region_vertex_count() const { return region_vertices_; }
  int32_t get_region_triangle_count() const { return region_triangles_; }
  int32_t get_region_index_count() const { return region_indices_; }

  // Fills the mesh's first surface with a triangle list of 6 (n + 1)^2
  // vertices around `centre` that follows the ground (or lies at the flat
  // height and is then transformed by `matrix`), texture coordinates over
  // `size` turned by `angle`. Nothing without a world map or a mesh.
  void build_ground_patch(Mesh* mesh, const Vector3D& centre, const Matrix4D& matrix, bool flat,
                          float size, float angle);

  sigc::signal<void>& get_grid_changing_signal() { return grid_changing_; }
  sigc::signal<void>& get_grid_changed_signal() { return grid_changed_; }

 private:
  struct PendingCell {
    CountedPtr<RegionBase> region;
    bool queued = false;
    bool objects_generated = false;
    bool subregions_ready = false;
  };
  struct Subregion {
    int32_t row, column, i, j;
  };
  // The four heights around world cell (i, j) and the in-cell offsets.
  struct Corners {
    float h00, h10, h01, h11;
    float dx, dz, cs;
    int32_t i, j;
  };

  // Under the lock. False without cells or world map, or for a point no
  // cell index holds.
  bool corners_at(float x, float z, Corners& out);
  // get_cell_height under the lock, with cells.
  float cell_height(int32_t lx, int32_t lz);
  // The window cell, region and inner cell of local cell (lx, lz).
  Cell* local_cell(int32_t lx, int32_t lz, int32_t& inner_x, int32_t& inner_z);
  Cell* cell_at(int32_t row, int32_t column);
  bool window_cell_of(float x, float z, int32_t& lx, int32_t& lz);

  std::vector<std::vector<Cell>> cells_;
  std::vector<PendingCell> pending_;
  Mutex grid_mutex_{"mesh_generator_grid_mutex"};
  int32_t region_vertices_ = 0;
  int32_t region_triangles_ = 0;
  int32_t region_indices_ = 0;
  std::vector<Subregion> pending_subregions_;
  CountedPtr<TerrainWorldMap> world_map_;
  MeshGeneratorOwner* owner_;
  sigc::signal<void> grid_changing_;
  sigc::signal<void> grid_changed_;
};

}  // namespace Terrain
