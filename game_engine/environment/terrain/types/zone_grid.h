#pragma once

#include <cstdint>
#include <vector>

#include "game_engine/environment/terrain/types/zones.h"

namespace Terrain {

// The zones of every region of a world map: row r, column c holds the
// zones of the region at grid position (r, c). Owned and written by the
// terrain manager.
class ZoneGrid {
 public:
  // Every cell empty zones of region width x region depth; counts below 1
  // give no rows or no columns.
  ZoneGrid(int32_t rows, int32_t columns, uint32_t region_width, uint32_t region_depth);

  // None outside the grid.
  Zones* get_cell(int32_t row, int32_t column);
  const Zones* get_cell(int32_t row, int32_t column) const;
  int32_t get_row_count() const { return static_cast<int32_t>(cells_.size()); }
  // The length of row 0; 0 without rows.
  int32_t get_column_count() const;
  uint32_t get_region_width() const { return region_width_; }
  uint32_t get_region_depth() const { return region_depth_; }

 private:
  uint32_t region_width_;
  uint32_t region_depth_;
  std::vector<std::vector<Zones>> cells_;
};

}  // namespace Terrain
