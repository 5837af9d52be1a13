#pragma once

#include <cstdint>

#include "core_engine/math/point2d.h"

namespace Terrain {

// What the mesh generator tells the one that moves its window (the map
// manager). Called under the generator's grid lock, on the thread that
// changes the window or the flags.
class MeshGeneratorOwner {
 public:
  virtual ~MeshGeneratorOwner() = default;

  // The cell at (row, column), of region grid position `grid`, is no
  // window cell to generate: it left the window or only borders it.
  virtual void cell_dropped(const Point2D& grid, int32_t row, int32_t column) = 0;
  // The region resource `region_id` is no longer shown.
  virtual void region_released(int32_t region_id) = 0;
  // Subregion (i, j) of the cell at (row, column) changed.
  virtual void subregion_changed(const Point2D& region_grid, int32_t row, int32_t column, int32_t i,
                                 int32_t j) = 0;
  // The cell at (row, column) changed, once after its subregions.
  virtual void cell_changed(int32_t row, int32_t column) = 0;
};

}  // namespace Terrain
