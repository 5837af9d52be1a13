#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "game_engine/environment/terrain/world_grids.h"

// Input: the grid's width and depth (one byte each, low six bits plus one),
// then the zlib stream of its index-and-weight words, fed in pieces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t w = (data[0] & 63) + 1, h = (data[1] & 63) + 1;
  Terrain::WorldGrids grids;
  if (!grids.resize(w, h, false)) std::abort();
  const bool filled = grids.fill_index_weights(std::span<const uint8_t>(data + 2, size - 2));
  if (!filled) {
    // A refused grid leaves every word zero.
    for (int32_t z = 0; z < h; ++z) {
      for (int32_t x = 0; x < w; ++x) {
        if (grids.get_cell_word(x, z) != 0) std::abort();
      }
    }
  }
  if (grids.get_cell_word(w, 0) != 0 || grids.get_cell_word(0, h) != 0) std::abort();
  grids.set_cell_nibble(w - 1, h - 1, 15, 0xF);
  if ((grids.get_cell_word(w - 1, h - 1) >> 60) != 0xF) std::abort();
  return 0;
}
