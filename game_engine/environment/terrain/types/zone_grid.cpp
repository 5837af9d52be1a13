/*
 * Builds the table of zones once, with rows of equal length, then hands out pointers into it after
 * checking both indices.
 */
#include "game_engine/environment/terrain/types/zone_grid.h"

#include <algorithm>

namespace Terrain {

ZoneGrid::ZoneGrid(int32_t rows, int32_t columns, uint32_t region_width, uint32_t region_depth)
    : region_width_(region_width), region_depth_(region_depth) {
  const Zones empty(static_cast<int32_t>(region_width), static_cast<int32_t>(region_depth));
  // Negative counts are raised to 0 before the cast, which would otherwise turn them into huge
  // sizes; -1 rows gives an empty grid.
  cells_.assign(static_cast<size_t>(std::max(rows, 0)),
                std::vector<Zones>(static_cast<size_t>(std::max(columns, 0)), empty));
}

Zones* ZoneGrid::get_cell(int32_t row, int32_t column) {
  if (row < 0 || row >= get_row_count()) return nullptr;
  std::vector<Zones>& line = cells_[static_cast<size_t>(row)];
  if (column < 0 || static_cast<size_t>(column) >= line.size()) return nullptr;
  return &line[static_cast<size_t>(column)];
}

const Zones* ZoneGrid::get_cell(int32_t row, int32_t column) const {
  return const_cast<ZoneGrid*>(this)->get_cell(row, column);
}

int32_t ZoneGrid::get_column_count() const {
  return cells_.empty() ? 0 : static_cast<int32_t>(cells_.front().size());
}

}  // namespace Terrain
