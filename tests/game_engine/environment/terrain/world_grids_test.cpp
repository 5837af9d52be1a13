// The world-size grids: RGB565 and editor colours and raw heights copied
// from project-made region bases, the normal bytes of a known slope, the
// editor highlight, the zone usage map, and the index-and-weight map read
// from zlib streams fed in pieces (streams as another tool writes them,
// cut short, corrupt or longer than the grid).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/types/region_zone.h"
#include "game_engine/environment/terrain/types/zones.h"
#include "game_engine/environment/terrain/world_grids.h"
#include "tests/support/recording_logger.h"

namespace Terrain {
namespace world_grids_test {

std::vector<uint8_t> zlib_bytes(const std::vector<uint8_t>& plain) {
  Compressor zlib(plain.data(), plain.size(), 0);
  return std::vector<uint8_t>(zlib.output.data, zlib.output.data + zlib.output.size);
}

// Region (gx, gz) of 4 x 4 cells: raw height 1000 + 64 X + 128 Z at world
// cell (X, Z), a metre across x and two along z per cell; cell colour
// red 8 X, green 4 Z, blue 200, alpha 77.
CountedPtr<RegionBase> slope_base(int32_t gx, int32_t gz) {
  auto base = CountedPtr<RegionBase>::adopt(new RegionBase());
  base->set_grid(gx, gz);
  base->set_origin(gx * 4, gz * 4);
  base->set_cell_size(2);
  base->set_size(4, 4);
  std::vector<uint16_t> heights;
  std::vector<uint32_t> colors;
  for (int32_t j = 0; j < 4; ++j) {
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t x = gx * 4 + i, z = gz * 4 + j;
      heights.push_back(static_cast<uint16_t>(1000 + 64 * x + 128 * z));
      colors.push_back(static_cast<uint32_t>(8 * x) << 24 | static_cast<uint32_t>(4 * z) << 16 |
                       200u << 8 | 77u);
    }
  }
  EXPECT_TRUE(base->set_heights(heights));
  EXPECT_TRUE(base->set_colors(colors));
  return base;
}

class WorldGridsTest : public testing::Test {
 protected:
  RecordingLogger logger;
  WorldGrids grids;
};

TEST_F(WorldGridsTest, RegionsFillColoursHeightsAndNormalsOfASlope) {
  ASSERT_TRUE(grids.resize(8, 8, true));
  for (int32_t gx = 0; gx < 2; ++gx) {
    for (int32_t gz = 0; gz < 2; ++gz) grids.copy_region(*slope_base(gx, gz), false);
  }
  grids.compute_normals();
  struct Cell {
    int32_t x, z;
  };
  for (const Cell c : {Cell{0, 0}, Cell{3, 5}, Cell{6, 6}, Cell{5, 1}}) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    EXPECT_EQ(grids.get_height(c.x, c.z), 1000 + 64 * c.x + 128 * c.z);
    // (red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3.
    const uint16_t rgb565 =
        static_cast<uint16_t>(((8 * c.x) & 0xF8) << 8 | ((4 * c.z) & 0xFC) << 3 | (200 >> 3));
    EXPECT_EQ(grids.get_color(c.x, c.z), rgb565);
    // Red, green, blue, alpha bytes in memory order.
    EXPECT_EQ(grids.get_editor_color(c.x, c.z), static_cast<uint32_t>(8 * c.x) |
                                                    static_cast<uint32_t>(4 * c.z) << 8 |
                                                    200u << 16 | 77u << 24);
    // One metre up per cell along x, two along z: A = -2, B = 4, D = 8,
    // L = sqrt(84); bytes (v / 2 + 1 / 2) x 255, truncated.
    const uint8_t* n = grids.get_normal(c.x, c.z);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n[0], 99);
    EXPECT_EQ(n[1], 238);
    EXPECT_EQ(n[2], 183);
  }
  // Past the world's last column the neighbour counts as 0: a steep drop.
  const uint8_t* edge = grids.get_normal(7, 2);
  EXPECT_GT(edge[0], 250);
  EXPECT_EQ(grids.get_normal(8, 0), nullptr);
  EXPECT_EQ(grids.get_height(-1, 0), 0);
}

TEST_F(WorldGridsTest, RegionHeightsAndPartialNormals) {
  ASSERT_TRUE(grids.resize(8, 4, false));
  EXPECT_TRUE(grids.copy_region_heights(*slope_base(1, 0)));
  EXPECT_EQ(grids.get_height(0, 0), 0);
  EXPECT_EQ(grids.get_height(5, 3), 1000 + 64 * 5 + 128 * 3);
  grids.compute_normals(4, 0, 8, 4);
  EXPECT_EQ(grids.get_normal(5, 1)[1], 238);
  // Outside the rectangle nothing was computed.
  EXPECT_EQ(grids.get_normal(1, 1)[1], 0);
  RegionBase empty;
  EXPECT_FALSE(grids.copy_region_heights(empty));
}

TEST_F(WorldGridsTest, EditorHighlightMixesTheFirstHighlightedZone) {
  ASSERT_TRUE(grids.resize(4, 4, true));
  CountedPtr<RegionBase> base = slope_base(0, 0);
  Zones zones(4, 4);
  RegionZone red_zone(4, 4);
  red_zone.set_id(5);
  // Cell (1, 1) is bit 5 of byte 0.
  const uint8_t bits[2] = {0x20, 0};
  red_zone.get_mask().set_from_bytes(bits);
  ASSERT_TRUE(zones.add_zone(red_zone));
  base->set_zones(zones);
  grids.highlighted_zones = {5};
  grids.highlight_colors[5] = RGBA_Color(100, 50, 2, 0);
  grids.copy_region(*base, true);
  // Cell (1, 1): red 8, green 4, blue 200, alpha 77 plus the zone's colour
  // and 128, halved.
  EXPECT_EQ(grids.get_highlight(1, 1),
            (77u + 128) / 2 << 24 | (8u + 100) / 2 << 16 | (4u + 50) / 2 << 8 | (200u + 2) / 2);
  // Outside the zone: the base colour alone.
  EXPECT_EQ(grids.get_highlight(2, 1), 77u << 24 | 16u << 16 | 4u << 8 | 200u);
  // A highlighted zone without a colour only halves.
  grids.highlight_colors.clear();
  grids.set_editor_highlight(*base, 1, 1);
  EXPECT_EQ(grids.get_highlight(1, 1), 38u << 24 | 4u << 16 | 2u << 8 | 100u);
}

TEST_F(WorldGridsTest, UsageMapTakesItsBytesOrRefusesShortData) {
  ASSERT_TRUE(grids.size_usage_map(4));
  std::vector<uint8_t> data(32);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  EXPECT_TRUE(grids.fill_usage_map(data));
  EXPECT_EQ(grids.get_usage(1, 0), 0x0302);
  EXPECT_EQ(grids.get_usage(3, 3), 0x1F1E);
  ASSERT_TRUE(grids.size_usage_map(4));
  EXPECT_EQ(grids.get_usage(1, 0), 0);
  data.resize(31);
  logger.take();
  EXPECT_FALSE(grids.fill_usage_map(data));
  EXPECT_EQ(logger.take().size(), 1u);
  EXPECT_EQ(grids.get_usage(3, 3), 0);
}

TEST_F(WorldGridsTest, IndexWeightMapFromStreamsInPieces) {
  constexpr int32_t kW = 24, kH = 16;
  // Random words hardly compress: the stream spans several pieces.
  std::mt19937_64 random(7);
  std::vector<uint64_t> words(kW * kH + 3);
  for (uint64_t& w : words) w = random();
  std::vector<uint8_t> plain;
  for (uint64_t w : words) {
    for (int b = 0; b < 8; ++b) plain.push_back(static_cast<uint8_t>(w >> (8 * b)));
  }
  struct Case {
    const char* name;
    size_t plain_bytes;
    bool cut_stream;
    bool ok;
  };
  const Case cases[] = {
      {"exact", kW * kH * 8, false, true},
      {"longer than the grid", plain.size(), false, true},
      {"a byte short", kW * kH * 8 - 1, false, false},
      {"cut stream", kW * kH * 8, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(grids.resize(kW, kH, false));
    std::vector<uint8_t> stream =
        zlib_bytes(std::vector<uint8_t>(plain.begin(), plain.begin() + c.plain_bytes));
    ASSERT_GT(stream.size(), 2 * WorldGrids::kWeightChunk);
    if (c.cut_stream) stream.resize(stream.size() - 10);
    logger.take();
    EXPECT_EQ(grids.fill_index_weights(stream), c.ok);
    const auto severe = [&] {
      size_t n = 0;
      for (const auto& call : logger.take()) n += call.level == Logger::ERROR_SEVERE;
      return n;
    }();
    EXPECT_EQ(severe, c.ok ? 0u : 1u);
    // Cell k is row k / W, column k mod W.
    EXPECT_EQ(grids.get_cell_word(5, 0), c.ok ? words[5] : 0u);
    EXPECT_EQ(grids.get_cell_word(3, 2), c.ok ? words[2 * kW + 3] : 0u);
    EXPECT_EQ(grids.get_cell_word(kW - 1, kH - 1), c.ok ? words[kW * kH - 1] : 0u);
  }
  EXPECT_EQ(grids.get_cell_word(kW, 0), 0u);
  EXPECT_EQ(grids.get_cell_word(0, kH), 0u);
}

TEST_F(WorldGridsTest, CellNibbles) {
  ASSERT_TRUE(grids.resize(2, 2, false));
  struct Case {
    int32_t field;
    uint32_t value;
    uint64_t word;
  };
  // Field n in byte n / 2, the high half when n is odd; only 4 bits kept.
  const Case cases[] = {
      {0, 0x3, 0x3}, {1, 0xA, 0xA3}, {2, 0x1F, 0xFA3}, {15, 0x7, 0x7000000000000FA3}};
  for (const Case& c : cases) {
    grids.set_cell_nibble(1, 1, c.field, c.value);
    EXPECT_EQ(grids.get_cell_word(1, 1), c.word) << c.field;
  }
  grids.set_cell_nibble(1, 1, 16, 0xF);
  grids.set_cell_nibble(2, 1, 0, 0xF);
  EXPECT_EQ(grids.get_cell_word(1, 1), 0x7000000000000FA3u);
  EXPECT_EQ(grids.get_cell_word(0, 1), 0u);
}

TEST_F(WorldGridsTest, SizesPastTheLimitAreRefused) {
  EXPECT_FALSE(grids.resize(0, 4, false));
  EXPECT_FALSE(grids.resize(1 << 14, 1 << 14, false));
  EXPECT_EQ(grids.get_width(), 0);
  EXPECT_EQ(grids.get_cell_word(0, 0), 0u);
  EXPECT_FALSE(grids.fill_index_weights(zlib_bytes({1, 2, 3})));
}

}  // namespace world_grids_test
}  // namespace Terrain
