#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "core_engine/math/volumes/aabb.h"
#include "core_engine/scene/logic/spatial_index/cell_range.h"
#include "core_engine/scene/logic/spatial_index/grid_block.h"

namespace Scene {

// One uniform grid of a grid spatial index over the horizontal plane.
class GridLayer {
 public:
  // At most this many emptied blocks wait for reuse.
  static constexpr size_t MAX_FREE_BLOCKS = 20;

  // Whether the arguments describe a layer this index can hold.
  static bool is_valid(float cell_size, int32_t types, int32_t extent_x, int32_t extent_z,
                       int32_t cells_per_block_side);
  GridLayer(float cell_size, int32_t types, int32_t origin_x, int32_t origin_z, int32_t extent_x,
            int32_t extent_z, int32_t cells_per_block_side);

  // The cells box covers, clamped to the cells the block grid covers.
  CellRange range_of(const AABB& box) const;
  // The block holding cell (x, z), null when not made.
  GridBlock* block_at(int32_t x, int32_t z) const;
  // The same, made (or taken back from the free queue) when absent.
  GridBlock& take_block(int32_t x, int32_t z);
  // Queues the empty block holding cell (x, z), deleting the oldest beyond
  // the queue's limit.
  void release_block(int32_t x, int32_t z);
  GridCell& cell_at(GridBlock& block, int32_t x, int32_t z) const {
    return block.cells[static_cast<size_t>((z % side) * side + x % side)];
  }

  std::vector<std::unique_ptr<GridBlock>> blocks;
  uint32_t blocks_x, blocks_z;
  uint32_t block_count;
  std::unique_ptr<GridBlock> template_block;
  int32_t types;
  float cell_size, block_size;
  float cell_scale, block_scale;
  int32_t origin_x, origin_z;
  int32_t extent_x, extent_z;
  int32_t side;
  int32_t cells_per_block;
  int32_t cells_x, cells_z;
  std::deque<std::pair<uint32_t, std::unique_ptr<GridBlock>>> free_blocks;

 private:
  uint32_t block_index(int32_t x, int32_t z) const {
    return static_cast<uint32_t>(z / side) * blocks_x + static_cast<uint32_t>(x / side);
  }
};

}  // namespace Scene
