#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/platform/mapped_file.h"

namespace Terrain {

class RegionBase;

// The world-size grids of the terrain manager: heights, RGB565 colours,
// editor colours and highlights, normal bytes, the zone usage map and the
// index-and-weight map, all W x H cells (W = regions across times region
// size, H likewise), row-major by z. Carries no lock: the manager reads and
// writes it under "terrain_manager_mutex".
class WorldGrids {
 public:
  // The normal of a cell: heights times kHeightScale, A = 2 (h0 - hx),
  // B = -2 (h0 - hz), L = sqrt(A^2 + B^2 + C) + E, the normal
  // (A / L, D / L, B / L), each component v stored as
  // trunc(min(b, max(0, (v a + a) b))). D is twice the default cell size
  // and C its square, so that L is the length of (A, D, B).
  static constexpr float kHeightScale = HEIGHT_UNIT;
  static constexpr float kNormalD = 8.0f;
  static constexpr float kNormalC = kNormalD * kNormalD;
  static constexpr float kNormalE = 1e-6f;
  static constexpr float kNormalA = 0.5f;
  static constexpr float kNormalB = 255.0f;
  // Compressed bytes fed to the decompressor at a time.
  static constexpr size_t kWeightChunk = 1024;
  // Cells past this count are refused (a world map from a server names the
  // sizes): 64 M cells.
  static constexpr int64_t kMaxCells = int64_t{1} << 26;

  WorldGrids() = default;
  WorldGrids(const WorldGrids&) = delete;
  WorldGrids& operator=(const WorldGrids&) = delete;

  // Sizes every grid to width x depth, zeroed; the editor colours and the
  // editor highlight map only with `editor` (the map is remapped only when
  // its size changes). False, leaving every grid empty, for a size below 1
  // or past kMaxCells.
  bool resize(int32_t width, int32_t depth, bool editor);
  int32_t get_width() const { return width_; }
  int32_t get_depth() const { return depth_; }
  bool has_editor_grids() const { return editor_; }

  // Colours, heights and (with editor grids) editor colours of the base's
  // cells at its origin; the highlight too when `highlight`. Cells outside
  // the world are left out.
  void copy_region(const RegionBase& base, bool highlight);
  // The base's heights over its rectangle; false without heights.
  bool copy_region_heights(const RegionBase& base);
  // Every cell's normal, x inner.
  void compute_normals();
  // The cells of [x0, x1) x [z0, z1), held within the world.
  void compute_normals(int32_t x0, int32_t z0, int32_t x1, int32_t z1);
  static std::array<uint8_t, 3> normal_bytes(uint16_t h0, uint16_t hx, uint16_t hz);
  // The base colour's cell (i, j) mixed with the highlight of its first
  // highlighted zone there (lowest id first), at the base's world cell.
  void set_editor_highlight(const RegionBase& base, int32_t i, int32_t j);
  uint32_t highlight_color(const RegionBase& base, int32_t i, int32_t j) const;

  // ---- cells; 0 outside ----
  uint16_t get_height(int32_t x, int32_t z) const;
  uint16_t get_color(int32_t x, int32_t z) const;
  uint32_t get_editor_color(int32_t x, int32_t z) const;
  uint32_t get_highlight(int32_t x, int32_t z) const;
  // The three bytes of (x, z); none outside.
  const uint8_t* get_normal(int32_t x, int32_t z) const;
  const std::vector<uint16_t>& get_heights() const { return heights_; }
  const std::vector<uint8_t>& get_normals() const { return normals_; }

  // ---- the zone usage map ----
  // samples x samples 16-bit values, zeroed; remapped only on a change.
  bool size_usage_map(int64_t samples);
  int64_t get_usage_samples() const { return usage_samples_; }
  // The raw data's first bytes of the map; data shorter than the map is
  // refused (logged), leaving it zero.
  bool fill_usage_map(std::span<const uint8_t> data);
  uint16_t get_usage(int64_t x, int64_t z) const;

  // ---- the index-and-weight map ----
  // A zlib stream fed in pieces of kWeightChunk bytes; every complete 8
  // bytes (little-endian) become the next cell. A stream that fails or
  // holds fewer than W x H words is refused with one ERROR_SEVERE line and
  // leaves every word 0; words past W x H are left out.
  bool fill_index_weights(std::span<const uint8_t> compressed);
  // The word of (x, z), or a shared zero word outside.
  const uint64_t& get_cell_word(int32_t x, int32_t z) const;
  // The low 4 bits of value into field n (0-15) of (x, z)'s word: byte
  // n / 2, its high half when n is odd. Nothing outside.
  void set_cell_nibble(int32_t x, int32_t z, int32_t n, uint32_t value);

  // The zones the editor highlights and their colours (red, green, blue
  // added to the base colour, then halved).
  std::set<int32_t> highlighted_zones;
  std::map<int32_t, RGBA_Color> highlight_colors;

 private:
  int64_t index(int32_t x, int32_t z) const;

  int32_t width_ = 0;
  int32_t depth_ = 0;
  bool editor_ = false;
  std::vector<uint16_t> heights_;
  std::vector<uint16_t> colors_;
  std::vector<uint32_t> editor_colors_;
  MappedFile highlight_map_;
  std::vector<uint8_t> normals_;
  MappedFile usage_map_;
  int64_t usage_samples_ = 0;
  std::vector<uint64_t> weights_;
};

}  // namespace Terrain
