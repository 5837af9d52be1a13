#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/scene/logic/spatial_index/grid_cell.h"

namespace Scene {

// A square of cells made on first use and recycled when it empties.
struct GridBlock {
  GridBlock(int32_t side, int32_t types)
      : cells(static_cast<size_t>(side) * side), empty_cells(side * side), side(side) {
    for (GridCell& c : cells) c.lists.resize(types);
  }

  std::vector<GridCell> cells;
  int32_t empty_cells;
  int32_t side;
};

}  // namespace Scene
