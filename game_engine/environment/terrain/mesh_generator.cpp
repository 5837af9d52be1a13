/*
 * Keeps a window of region cells, rows running along x and columns along z, and answers height,
 * normal and zone questions from it. World positions go through window_cell_of to cells counted
 * from the window's first region, and local_cell splits those into a region and a place inside it.
 * set_window replaces the grid and carries flags over for regions it already held, while dropped
 * cells and changed subregions are reported to the owner. grid_mutex_ guards the cells; some
 * methods call others that lock it again, so it must be re-entrant.
 */
#include "game_engine/environment/terrain/mesh_generator.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/types/zones.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "Mesh Generator";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, __FILE__, line);
}

// trunc(v), or none when no 32-bit integer holds it (or it is NaN).
bool truncated(float v, int32_t& out) {
  // Checked before the cast because converting a float outside the int32_t range is undefined
  // behaviour; the negated form turns NaN away, as it fails both comparisons.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

MeshGenerator::MeshGenerator(MeshGeneratorOwner* owner) : owner_(owner) {}

MeshGenerator::~MeshGenerator() = default;

void MeshGenerator::set_world_map(TerrainWorldMap* world_map) {
  MutexLock hold(grid_mutex_);
  world_map_ = CountedPtr<TerrainWorldMap>(world_map);
}

// ---- queries ----

bool MeshGenerator::window_cell_of(float x, float z, int32_t& lx, int32_t& lz) {
  // Needs the grid lock, a world map and a non-empty grid, which the callers check. With cell size
  // 2, region size 50 and a first region at grid_x 3, x = 310 gives i = 155 and lx = 155 - 150 =
  // 5.
  const float cs = static_cast<float>(world_map_->get_cell_size());
  const int32_t size = world_map_->get_region_size();
  int32_t i = 0, j = 0;
  if (cs <= 0.0f || !truncated(x / cs, i) || !truncated(z / cs, j)) return false;
  const Cell& first = cells_[0][0];
  lx = static_cast<int32_t>(int64_t{i} - int64_t{first.grid_x} * size);
  lz = static_cast<int32_t>(int64_t{j} - int64_t{first.grid_z} * size);
  return true;
}

bool MeshGenerator::corners_at(float x, float z, Corners& out) {
  if (cells_.empty() || cells_[0].empty() || !world_map_) return false;
  out.cs = static_cast<float>(world_map_->get_cell_size());
  int32_t lx = 0, lz = 0;
  if (!window_cell_of(x, z, lx, lz)) return false;
  // window_cell_of has accepted the same two quotients, so the results are not checked again.
  truncated(x / out.cs, out.i);
  truncated(z / out.cs, out.j);
  out.h00 = cell_height(lx, lz);
  out.h10 = cell_height(lx + 1, lz);
  out.h01 = cell_height(lx, lz + 1);
  out.h11 = cell_height(lx + 1, lz + 1);
  out.dx = x - static_cast<float>(out.i) * out.cs;
  out.dz = z - static_cast<float>(out.j) * out.cs;
  return true;
}

float MeshGenerator::get_height(float x, float z) {
  Corners c{};
  {
    // The corners are copied out under the lock, so the arithmetic below needs none.
    MutexLock hold(grid_mutex_);
    if (!corners_at(x, z, c)) return kDefaultHeight;
  }
  // The plane of the cell's triangle at the point, straight below or above
  // it: (0, 0), (cs, 0), (0, cs) before the diagonal, (cs, 0), (0, cs),
  // (cs, cs) from it on.
  if (c.dx + c.dz < c.cs) {
    // With cs = 2, heights 1, 3, 1 and 5 at h00, h10, h01 and h11, and dx = dz = 0.5, this gives 1
    // + 2 * 0.25 + 0 * 0.25 = 1.5.
    return c.h00 + (c.h10 - c.h00) * (c.dx / c.cs) + (c.h01 - c.h00) * (c.dz / c.cs);
  }
  // Measured back from h11: with the same heights and dx = dz = 1.5 the result is 5 - 4 * 0.25 - 2
  // * 0.25 = 3.5. On the diagonal both formulas agree, so the surface has no step there.
  return c.h11 + (c.h01 - c.h11) * ((c.cs - c.dx) / c.cs) +
         (c.h10 - c.h11) * ((c.cs - c.dz) / c.cs);
}

MeshGenerator::Cell* MeshGenerator::cell_at(int32_t row, int32_t column) {
  // The returned pointer leads into cells_, so it is good only under the grid lock and until the
  // grid is rebuilt.
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= cells_.size() ||
      static_cast<size_t>(column) >= cells_[static_cast<size_t>(row)].size()) {
    return nullptr;
  }
  return &cells_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

MeshGenerator::Cell* MeshGenerator::local_cell(int32_t lx, int32_t lz, int32_t& inner_x,
                                               int32_t& inner_z) {
  if (!world_map_) return nullptr;
  const int32_t size = world_map_->get_region_size();
  if (size < 1) return nullptr;
  // Division rounds toward zero: for size 50, lx = 120 gives row 2 and inner 20, but lx = -5 gives
  // row 0 and inner -5. Callers therefore have to refuse negative inner coordinates.
  inner_x = lx % size;
  inner_z = lz % size;
  return cell_at(lx / size, lz / size);
}

float MeshGenerator::get_cell_height(int32_t lx, int32_t lz) {
  MutexLock hold(grid_mutex_);
  if (cells_.empty()) {
    log_at("Attempt to get a cell's height when the region_list was empty\n", Logger::WARNING,
           __LINE__);
    return 0.0f;
  }
  return cell_height(lx, lz);
}

float MeshGenerator::cell_height(int32_t lx, int32_t lz) {
  int32_t ix = 0, iz = 0;
  const Cell* cell = local_cell(lx, lz, ix, iz);
  if (!cell || !cell->region) return kDefaultHeight;
  const RegionBase& region = *cell->region;
  // The last test covers a region whose height array is shorter than its cell count, where a
  // lookup could run past the data.
  if (ix < 0 || iz < 0 || ix >= region.get_width() || iz >= region.get_depth() ||
      region.get_heights().size() < region.get_cell_count()) {
    return kDefaultHeight;
  }
  return static_cast<float>(region.get_raw_height(ix, iz)) * HEIGHT_UNIT;
}

Vector3D MeshGenerator::get_normal(float x, float z) {
  Corners c{};
  {
    MutexLock hold(grid_mutex_);
    if (!corners_at(x, z, c)) return Vector3D(0.0f, 1.0f, 0.0f);
  }
  const float x0 = static_cast<float>(c.i) * c.cs;
  const float z0 = static_cast<float>(c.j) * c.cs;
  const Vector3D p00(x0, c.h00, z0);
  const Vector3D p10(x0 + c.cs, c.h10, z0);
  const Vector3D p01(x0, c.h01, z0 + c.cs);
  const Vector3D p11(x0 + c.cs, c.h11, z0 + c.cs);
  Vector3D normal;
  // Splits the cell along the same diagonal as get_height. Both corner lists wind the same way, so
  // the normals of the two triangles point to the same side of the ground.
  if (c.dx + c.dz >= c.cs) {
    normal.set_as_normal_of(p10, p01, p11);
  } else {
    normal.set_as_normal_of(p00, p01, p10);
  }
  return normal;
}

std::vector<int32_t> MeshGenerator::get_zones(float x, float z) {
  MutexLock hold(grid_mutex_);
  if (!world_map_) return {};
  if (cells_.empty() || cells_[0].empty()) {
    log_at("Attempt to get zones when the region_list was empty\n", Logger::WARNING, __LINE__);
    return {};
  }
  int32_t lx = 0, lz = 0, ix = 0, iz = 0;
  if (!window_cell_of(x, z, lx, lz)) return {};
  const Cell* cell = local_cell(lx, lz, ix, iz);
  if (!cell || !cell->region || !cell->region->get_zones()) return {};
  const Zones& zones = *cell->region->get_zones();
  // The zone grid has its own width and depth, so the inner place is checked against these and not
  // against the region size.
  if (ix < 0 || iz < 0 || ix >= zones.get_width() || iz >= zones.get_depth()) return {};
  return zones.get_zones_at(ix, iz);
}

// ---- cells ----

int32_t MeshGenerator::get_rows() {
  MutexLock hold(grid_mutex_);
  return static_cast<int32_t>(cells_.size());
}

int32_t MeshGenerator::get_columns() {
  MutexLock hold(grid_mutex_);
  return cells_.empty() ? 0 : static_cast<int32_t>(cells_[0].size());
}

std::optional<MeshGenerator::Cell> MeshGenerator::get_cell(int32_t row, int32_t column) {
  MutexLock hold(grid_mutex_);
  const Cell* cell = cell_at(row, column);
  if (!cell) return std::nullopt;
  // A copy, so it can be read without the lock, though its flags may be out of date by then.
  return *cell;
}

CountedPtr<RegionBase> MeshGenerator::get_region_base(int32_t row, int32_t column) {
  MutexLock hold(grid_mutex_);
  const Cell* cell = cell_at(row, column);
  return cell ? cell->region : CountedPtr<RegionBase>();
}

CountedPtr<RegionBase> MeshGenerator::find_region_base(int32_t grid_x, int32_t grid_z) {
  MutexLock hold(grid_mutex_);
  for (const std::vector<Cell>& row : cells_) {
    for (const Cell& cell : row) {
      if (cell.region && cell.region->get_grid_x() == grid_x &&
          cell.region->get_grid_z() == grid_z) {
        return cell.region;
      }
    }
  }
  return {};
}

bool MeshGenerator::has_generated_objects(int32_t row, int32_t column) {
  MutexLock hold(grid_mutex_);
  const Cell* cell = cell_at(row, column);
  return cell && cell->objects_generated;
}

void MeshGenerator::set_generated_objects(int32_t row, int32_t column, bool on) {
  MutexLock hold(grid_mutex_);
  if (Cell* cell = cell_at(row, column)) cell->objects_generated = on;
}

void MeshGenerator::set_subregions_ready(int32_t row, int32_t column, bool on) {
  MutexLock hold(grid_mutex_);
  if (Cell* cell = cell_at(row, column)) cell->subregions_ready = on;
}

void MeshGenerator::clear_queued(int32_t row, int32_t column) {
  MutexLock hold(grid_mutex_);
  Cell* cell = cell_at(row, column);
  if (!cell) return;
  cell->queued = false;
  cell->objects_generated = false;
  cell->empty = false;
  cell->subregions_ready = false;
}

void MeshGenerator::mark_for_generation(int32_t row, int32_t column) {
  MutexLock hold(grid_mutex_);
  Cell* cell = cell_at(row, column);
  if (!cell || cell->queued) return;
  // Only the far corner is refused: in a 4 by 4 grid (3, 3) is not queued, while (3, 0) is.
  const bool last = static_cast<size_t>(row) + 1 == cells_.size() &&
                    static_cast<size_t>(column) + 1 == cells_[static_cast<size_t>(row)].size();
  if (!last) cell->queued = true;
}

void MeshGenerator::mark_all_visual_dirty() {
  MutexLock hold(grid_mutex_);
  for (std::vector<Cell>& row : cells_) {
    for (Cell& cell : row) {
      if (cell.region) cell.region->set_visual_dirty(true);
    }
  }
}

void MeshGenerator::unload_outside(const Point2D& min, const Point2D& max) {
  MutexLock hold(grid_mutex_);
  for (size_t r = 0; r < cells_.size(); ++r) {
    for (size_t c = 0; c < cells_[r].size(); ++c) {
      Cell& cell = cells_[r][c];
      if (cell.grid_x >= min.x && cell.grid_x <= max.x && cell.grid_z >= min.y &&
          cell.grid_z <= max.y) {
        continue;
      }
      const auto row = static_cast<int32_t>(r), column = static_cast<int32_t>(c);
      // The owner hears of the cell first and of its region second, and the id must be read before
      // reset lets the region go. Both calls run under the grid lock.
      if (owner_) owner_->cell_dropped(Point2D(cell.grid_x, cell.grid_z), row, column);
      if (!cell.region) continue;
      if (owner_) owner_->region_released(cell.region->get_id());
      cell.region.reset();
    }
  }
}

void MeshGenerator::set_window(const Layout& layout, const Point2D& origin) {
  // Emitted before this method takes the lock, and grid_changed_ after it lets go, so listeners
  // find the old grid here and the new one there.
  grid_changing_.emit();
  {
    MutexLock hold(grid_mutex_);
    pending_.clear();
    for (const std::vector<Cell>& row : cells_) {
      for (const Cell& cell : row) {
        pending_.push_back(
            {cell.region, cell.queued, cell.objects_generated, cell.subregions_ready});
      }
    }
    // Keyed by address, so a region that was reloaded as another base starts with fresh flags. The
    // values point into pending_, which must not grow while this map is in use.
    std::unordered_map<const RegionBase*, const PendingCell*> kept;
    for (const PendingCell& p : pending_) {
      if (p.region) kept.emplace(p.region.get(), &p);
    }

    const auto rows = static_cast<int32_t>(layout.size());
    cells_.assign(layout.size(), {});
    for (int32_t r = 0; r < rows; ++r) {
      const std::vector<CountedPtr<RegionBase>>& bases = layout[static_cast<size_t>(r)];
      const auto columns = static_cast<int32_t>(bases.size());
      std::vector<Cell>& row = cells_[static_cast<size_t>(r)];
      row.assign(bases.size(), Cell{});
      for (int32_t c = 0; c < columns; ++c) {
        Cell& cell = row[static_cast<size_t>(c)];
        const Point2D grid(origin.x + r, origin.y + c);
        // The last row and column form the edge: they take over no flags, even for a region held
        // before, and are reported as dropped.
        const bool edge = r + 1 == rows || c + 1 == columns;
        const CountedPtr<RegionBase>& base = bases[static_cast<size_t>(c)];
        if (base) {
          cell.region = base;
          const auto found = kept.find(base.get());
          if (found != kept.end() && !edge) {
            cell.queued = found->second->queued;
            cell.objects_generated = found->second->objects_generated;
            cell.subregions_ready = found->second->subregions_ready;
          }
          if (edge && owner_) owner_->cell_dropped(grid, r, c);
        } else if (edge) {
          cell.border = true;
          cell.empty = true;
          if (owner_) owner_->cell_dropped(grid, r, c);
        } else {
          cell.empty = true;
          cell.objects_generated = true;
          // The flags of a place without a region follow (P - Q) + (row,
          // column), Q being the fresh cell's grid position (-1, -1).
          const int32_t px = grid.x - cell.grid_x + r;
          const int32_t pz = grid.y - cell.grid_z + c;
          const bool inside = px >= 0 && px <= rows - 2 && pz >= 0 && pz <= columns - 2;
          cell.queued = inside && !pending_.empty();
          cell.subregions_ready = cell.queued;
        }
        cell.grid_x = grid.x;
        cell.grid_z = grid.y;
      }
    }
    const int64_t size = world_map_ ? world_map_->get_region_size() : 0;
    // A region size of 50 gives 51 * 51 = 2601 vertices, 5000 triangles and 15000 indices; without
    // a world map the counts are 1, 0 and 0.
    region_vertices_ = static_cast<int32_t>((size + 1) * (size + 1));
    region_triangles_ = static_cast<int32_t>(2 * size * size);
    region_indices_ = static_cast<int32_t>(6 * size * size);
  }
  grid_changed_.emit();
}

void MeshGenerator::clear_pending() {
  MutexLock hold(grid_mutex_);
  // set_window leaves the former window's records in place after using them, so they stay until
  // this call or the next window.
  pending_.clear();
}

size_t MeshGenerator::get_pending_count() {
  MutexLock hold(grid_mutex_);
  return pending_.size();
}

// ---- subregions ----

void MeshGenerator::queue_all_subregions() {
  MutexLock hold(grid_mutex_);
  for (size_t r = 0; r + 1 < cells_.size(); ++r) {
    for (size_t c = 0; c + 1 < cells_[r].size(); ++c) {
      for (int32_t i = 0; i < kSubregionsPerSide; ++i) {
        for (int32_t j = 0; j < kSubregionsPerSide; ++j) {
          pending_subregions_.push_back({static_cast<int32_t>(r), static_cast<int32_t>(c), i, j});
        }
      }
    }
  }
  flush_subregions();
}

bool MeshGenerator::flush_subregions() {
  MutexLock hold(grid_mutex_);
  if (pending_subregions_.empty()) return false;
  std::vector<std::pair<int32_t, int32_t>> changed;
  std::set<std::pair<int32_t, int32_t>> seen;
  // The owner is called while this list is being walked, so it must not queue subregions from the
  // callback: growth could move the entries.
  for (const Subregion& s : pending_subregions_) {
    const Cell* cell = cell_at(s.row, s.column);
    if (!cell || !cell->region) continue;
    if (owner_) {
      owner_->subregion_changed(Point2D(cell->region->get_grid_x(), cell->region->get_grid_z()),
                                s.row, s.column, s.i, s.j);
    }
    // Keeps the order of first appearance with one entry per cell: four queued subregions of one
    // cell give four subregion_changed calls, then a single cell_changed.
    if (seen.emplace(s.row, s.column).second) changed.emplace_back(s.row, s.column);
  }
  if (owner_) {
    for (const auto& [row, column] : changed) owner_->cell_changed(row, column);
  }
  pending_subregions_.clear();
  return true;
}

// ---- ground patch ----

void MeshGenerator::build_ground_patch(Mesh* mesh, const Vector3D& centre, const Matrix4D& matrix,
                                       bool flat, float size, float angle) {
  {
    // Held over the whole build, so all heights come from one window; get_height takes the lock
    // again for each point.
    MutexLock hold(grid_mutex_);
    if (!world_map_ || !mesh) return;
    const int32_t cell_size = world_map_->get_cell_size();
    int32_t reach = 0;
    // Zero size is refused because the texture coordinates divide by it. Returning here leaves the
    // mesh untouched.
    if (cell_size < 1 || !truncated(size + kPatchMargin, reach) || reach < 0 || size == 0.0f) {
      return;
    }
    // A reach of 7 with cell size 2 gives n = 3 and side = 4, so 4 * 4 cells of two triangles, 96
    // vertices, unless kMaxPatchCells is lower.
    const int32_t n = std::min(reach / cell_size, kMaxPatchCells);
    const float cs = static_cast<float>(cell_size);
    const size_t side = static_cast<size_t>(n) + 1;

    if (mesh->get_surface_count() == 0) mesh->add_surface_with_polyarray();
    Surface* surface = mesh->get_surface(0);
    PolyArray* poly = surface ? surface->get_polyarray() : nullptr;
    if (surface && !poly) poly = surface->new_polyarray();
    if (!poly) return;
    poly->make_unique();
    poly->primitive_type = PolyArray::PRIM_TRIANGLES;
    if (poly->get_texcoord_set_count() == 0) poly->set_texcoord_set_count(1);
    auto positions = poly->positions();
    auto texcoords = poly->texcoords(0);
    positions->resize(6 * side * side);
    texcoords->resize(6 * side * side);

    const float x0 = centre.x - kPatchFactor * size;
    const float z0 = centre.z - kPatchFactor * size;
    // Rounding down puts the vertices on cell corners, where the ground bends: x0 = 7.3 with cs =
    // 2 gives 6. Texture coordinates still count from x0, so the picture does not jump from cell
    // to cell as the centre moves.
    const float sx = std::floor(x0 / cs) * cs;
    const float sz = std::floor(z0 / cs) * cs;
    const bool turned = angle != 0.0f;
    const float sine = std::sin(angle);
    const float cosine = std::cos(angle);
    // The vertices that show point (a, b): slot s of cell (ca, cb).
    const auto write = [&](size_t ca, size_t cb, size_t slot, const Vector3D& p,
                           const Vector2D& uv) {
      // With side = 4, cell (1, 2) starts at 6 * (2 * 4 + 1) = 54.
      const size_t at = 6 * (cb * side + ca) + slot;
      (*positions)[at] = p;
      (*texcoords)[at] = uv;
    };
    // There is one point more than cells along each axis. A point's height is looked up once and
    // then written to each vertex that shows it.
    for (size_t b = 0; b <= side; ++b) {
      for (size_t a = 0; a <= side; ++a) {
        const float px = sx + static_cast<float>(a) * cs;
        const float pz = sz + static_cast<float>(b) * cs;
        const float y =
            (flat ? kFlatHeight : get_height(px, pz) - centre.y + kFirstLift) + kSecondLift;
        const Vector3D p(px - centre.x, y, pz - centre.z);
        float u = (px - x0) / size;
        float v = (pz - z0) / size;
        if (turned) {
          const float tu = u + kTextureOffset;
          const float tv = v + kTextureOffset;
          u = cosine * tu - sine * tv + kPatchFactor;
          v = sine * tu + cosine * tv + kPatchFactor;
        }
        const Vector2D uv(u, v);
        // Cell (a, b) shows (a, b) at 0; (a, b - 1) shows it at 1 and 3;
        // (a - 1, b) at 2 and 5; (a - 1, b - 1) at 4.
        if (a < side && b < side) write(a, b, 0, p, uv);
        // The slots form the triangles (0, 0), (0, 1), (1, 0) and (0, 1), (1, 1), (1, 0), split
        // along the diagonal that get_height uses, so the patch follows the ground.
        if (a < side && b > 0) {
          write(a, b - 1, 1, p, uv);
          write(a, b - 1, 3, p, uv);
        }
        if (a > 0 && b < side) {
          write(a - 1, b, 2, p, uv);
          write(a - 1, b, 5, p, uv);
        }
        if (a > 0 && b > 0) write(a - 1, b - 1, 4, p, uv);
      }
    }
  }
  // An uneven patch already follows the ground in coordinates relative to centre, so the matrix is
  // applied to the flat one only.
  if (flat) MeshUtils::transform_mesh(*mesh, matrix);
  mesh->dynamic = 1;
  mesh->update_renderable();
}

}  // namespace Terrain
