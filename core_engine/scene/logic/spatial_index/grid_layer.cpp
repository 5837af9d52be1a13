/*
 * Maps world boxes to cells and makes the blocks of cells on demand. Boxes are shifted by the
 * origin, scaled to cell units and clamped, so whatever lies outside lands in the edge cells.
 * Blocks start absent, are taken when a cell is first needed and go to a short queue when
 * released. The constructor divides by its sizes, so arguments have to pass is_valid first.
 */
#include "core_engine/scene/logic/spatial_index/grid_layer.h"

#include <cmath>

namespace Scene {

namespace {

constexpr int32_t MAX_TYPES = 64;
constexpr double MAX_BLOCKS = 1 << 20;

// A cell coordinate in [0, last]; NaN counts as the near edge.
int32_t clamp_cell(float v, int32_t last) {
  // The negated test also catches NaN, for which every ordered comparison is false.
  if (!(v > 0.0f)) return 0;
  // Checked before the cast, since converting a float outside the range of int32_t is undefined.
  if (v >= static_cast<float>(last)) return last;
  return static_cast<int32_t>(v);
}

}  // namespace

bool GridLayer::is_valid(float cell_size, int32_t types, int32_t extent_x, int32_t extent_z,
                         int32_t side) {
  if (!std::isfinite(cell_size) || !(cell_size > 0.0f)) return false;
  if (types < 1 || types > MAX_TYPES || side < 1) return false;
  const double block_size = static_cast<double>(side) * cell_size;
  // A layer must hold at least one whole block; its block array stays bounded.
  const double bx = std::floor(extent_x / block_size), bz = std::floor(extent_z / block_size);
  // With cells of 10, 4 to a side, a block measures 40: an extent of 100 gives 2 blocks, one of 30
  // gives none and is refused.
  if (extent_x < cell_size || extent_z < cell_size || bx < 1 || bz < 1) return false;
  // The products are taken in double, so the limit is tested without integer overflow.
  return bx * bz <= MAX_BLOCKS && static_cast<double>(side) * side <= MAX_BLOCKS;
}

GridLayer::GridLayer(float cell, int32_t type_count, int32_t ox, int32_t oz, int32_t ex, int32_t ez,
                     int32_t cells_per_side)
    : types(type_count),
      cell_size(cell),
      block_size(static_cast<float>(cells_per_side) * cell),
      cell_scale(1.0f / cell),
      block_scale(1.0f / block_size),
      origin_x(ox),
      origin_z(oz),
      extent_x(ex),
      extent_z(ez),
      side(cells_per_side),
      cells_per_block(cells_per_side * cells_per_side),
      cells_x(static_cast<int32_t>(static_cast<float>(ex) / cell)),
      cells_z(static_cast<int32_t>(static_cast<float>(ez) / cell)) {
  // Set in the body because blocks_x is declared before block_size and would be initialized before
  // it. The cast drops a partial block at the far edge.
  blocks_x = static_cast<uint32_t>(static_cast<float>(ex) / block_size);
  blocks_z = static_cast<uint32_t>(static_cast<float>(ez) / block_size);
  block_count = blocks_x * blocks_z;
  blocks.resize(block_count);
  template_block = std::make_unique<GridBlock>(side, types);
}

CellRange GridLayer::range_of(const AABB& box) const {
  // The block grid may end before the last partial block of cells.
  const int32_t last_x = static_cast<int32_t>(blocks_x) * side - 1;
  const int32_t last_z = static_cast<int32_t>(blocks_z) * side - 1;
  // With origin -50, cells of 10 and 2 blocks of 4 cells, x = 45 gives 9.5 and is clamped to cell
  // 7.
  return {clamp_cell((box.get_x1() - static_cast<float>(origin_x)) * cell_scale, last_x),
          clamp_cell((box.get_z1() - static_cast<float>(origin_z)) * cell_scale, last_z),
          clamp_cell((box.get_x2() - static_cast<float>(origin_x)) * cell_scale, last_x),
          clamp_cell((box.get_z2() - static_cast<float>(origin_z)) * cell_scale, last_z)};
}

GridBlock* GridLayer::block_at(int32_t x, int32_t z) const {
  return blocks[block_index(x, z)].get();
}

GridBlock& GridLayer::take_block(int32_t x, int32_t z) {
  const uint32_t index = block_index(x, z);
  std::unique_ptr<GridBlock>& slot = blocks[index];
  if (slot) return *slot;
  for (auto it = free_blocks.begin(); it != free_blocks.end(); ++it) {
    // A queued block goes back only to the index it came from, with the capacity of its lists
    // kept.
    if (it->first == index) {
      slot = std::move(it->second);
      free_blocks.erase(it);
      break;
    }
  }
  if (!slot) slot = std::make_unique<GridBlock>(*template_block);
  const int32_t bx = static_cast<int32_t>(index % blocks_x),
                bz = static_cast<int32_t>(index / blocks_x);
  // Cells run row by row: with side 4, cell 6 of block (1, 1) is x = 4 + 2 = 6, z = 4 + 1 = 5.
  for (int32_t i = 0; i < cells_per_block; ++i) {
    slot->cells[i].x = bx * side + i % side;
    slot->cells[i].z = bz * side + i / side;
  }
  return *slot;
}

void GridLayer::release_block(int32_t x, int32_t z) {
  const uint32_t index = block_index(x, z);
  // The move leaves the slot null, so block_at reports the block as not made.
  free_blocks.emplace_back(index, std::move(blocks[index]));
  while (free_blocks.size() > MAX_FREE_BLOCKS) free_blocks.pop_front();
}

}  // namespace Scene
