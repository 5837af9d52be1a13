/*
 * Checks the zone data of a terrain region from the bits up: a mask with one bit per cell, a zone
 * that pairs a mask with an id, the collection of a region's zones looked up by id, and the grid
 * that holds one such collection per region. The helpers build zones from raw bytes and flatten
 * masks into cell lists, so that expected and actual cells compare as plain vectors. The
 * collection's tests share a fixture with a recording logger, since a refused zone shows both in
 * the return value and in a logged line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game_engine/environment/terrain/types/region_zone.h"
#include "game_engine/environment/terrain/types/zone_grid.h"
#include "game_engine/environment/terrain/types/zone_mask.h"
#include "game_engine/environment/terrain/types/zones.h"
#include "tests/support/recording_logger.h"

namespace Terrain {
namespace {

using Cell = std::pair<int32_t, int32_t>;

// Walks row by row with x fastest; vectors compare in order, so expected lists must be written in
// that order too.
std::vector<Cell> set_cells(const ZoneMask& mask) {
  std::vector<Cell> cells;
  for (int32_t z = 0; z < mask.get_depth(); ++z) {
    for (int32_t x = 0; x < mask.get_width(); ++x) {
      if (mask.get(x, z)) cells.emplace_back(x, z);
    }
  }
  return cells;
}

std::vector<Cell> row(int32_t from, int32_t to, int32_t z) {
  std::vector<Cell> cells;
  for (int32_t x = from; x < to; ++x) cells.emplace_back(x, z);
  return cells;
}

// A zone of a 16 x 2 region with the given stored bytes.
RegionZone zone_of(int32_t id, const std::vector<uint8_t>& bytes) {
  RegionZone zone(16, 2);
  zone.set_id(id);
  zone.get_mask().set_from_bytes(bytes);
  return zone;
}

// Cell (x, z) is bit x + z * width, counted from the lowest bit of byte 0. In a 16 x 2 mask, 0x01
// in byte 2 is bit 16, so cell (0, 1), and 0x80 in byte 3 is bit 31, so cell (15, 1).
TEST(ZoneMask, StoredBytesGiveTheirCells) {
  struct Case {
    const char* name;
    int32_t width, depth;
    std::vector<uint8_t> bytes;
    std::vector<Cell> cells;
    int32_t byte_size;
  };
  const std::vector<Case> cases = {
      {"third byte marks the second row's first cell", 16, 2, {0, 0, 0x01, 0}, {{0, 1}}, 4},
      {"a full mask",
       16,
       2,
       {0xFF, 0xFF, 0xFF, 0xFF},
       [] {
         std::vector<Cell> all = row(0, 16, 0);
         for (const Cell& c : row(0, 16, 1)) all.push_back(c);
         return all;
       }(),
       4},
      // The bytes the block lacks are clear, and nothing past it is read.
      {"a short block sets only its bits", 16, 2, {0xFF}, row(0, 8, 0), 4},
      {"an empty block clears the mask", 16, 2, {}, {}, 4},
      {"a longer block is cut at the mask", 16, 2, {0, 0, 0, 0x80, 0xFF}, {{15, 1}}, 4},
      // 9 cells in 2 bytes, 1 stored: bits past the last cell stay clear.
      {"bits past the last cell",
       3,
       3,
       {0xFF, 0xFF},
       [] {
         std::vector<Cell> all = row(0, 3, 0);
         for (const Cell& c : row(0, 3, 1)) all.push_back(c);
         // With a width of 3 these are bits 6, 7 and 8; the last is bit 0 of the second byte,
         // which is read although the byte size is 1.
         all.emplace_back(0, 2);
         all.emplace_back(1, 2);
         all.emplace_back(2, 2);
         return all;
       }(),
       1},
      {"no cells", 0, 5, {0xFF}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneMask mask(c.width, c.depth);
    // On the heap, exactly as long as given: a read past it is caught.
    auto block = std::make_unique<uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), block.get());
    mask.set_from_bytes({block.get(), c.bytes.size()});
    EXPECT_EQ(set_cells(mask), c.cells);
    // Checked apart from the cells: bits past the last cell are out of reach for set_cells, but
    // would show here if they were counted.
    EXPECT_EQ(mask.get_set_count(), static_cast<int32_t>(c.cells.size()));
    EXPECT_EQ(mask.get_byte_size(), c.byte_size);
    EXPECT_FALSE(mask.get(-1, 0));
    // Column 16 of row 0 would be bit 16, set in the full mask as cell (0, 1), so x needs its own
    // range check.
    EXPECT_FALSE(mask.get(c.width, 0));
  }
}

TEST(ZoneMask, NewMaskIsClear) {
  ZoneMask mask(16, 2);
  EXPECT_EQ(mask.get_set_count(), 0);
  EXPECT_EQ(mask.get_byte_size(), 4);
  EXPECT_TRUE(set_cells(mask).empty());
  RegionZone zone(16, 2);
  EXPECT_EQ(zone.get_id(), 0);
  EXPECT_FALSE(zone.get(0, 0));
}

class ZonesTest : public testing::Test {
 protected:
  std::vector<RecordingLogger::Call> lines() { return logger.take(); }
  RecordingLogger logger;
};

TEST_F(ZonesTest, FirstZoneOfAnIdStays) {
  Zones zones(16, 2);
  EXPECT_TRUE(zones.add_zone(zone_of(7, {0x01, 0, 0, 0})));
  EXPECT_FALSE(zones.add_zone(zone_of(7, {0x02, 0, 0, 0})));
  const auto logged = lines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Already have this zone with ID 7\n");
  EXPECT_EQ(logged[0].module, "Zones");
  EXPECT_EQ(logged[0].level, Logger::ERROR_MINOR);
  EXPECT_EQ(zones.size(), 1u);
  // The kept mask tells which zone won: 0x01 is cell (0, 0) of the first, 0x02 would be cell (1,
  // 0) of the refused second.
  EXPECT_TRUE(zones.is_in_zone(7, 0, 0));
  EXPECT_FALSE(zones.is_in_zone(7, 1, 0));
}

TEST_F(ZonesTest, UnknownIdsGiveNothing) {
  Zones zones(16, 2);
  zones.add_zone(zone_of(7, {0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(zones.get_zone(99), nullptr);
  EXPECT_FALSE(zones.has_zone(99));
  EXPECT_FALSE(zones.is_in_zone(99, 0, 0));
  ASSERT_NE(zones.get_zone(7), nullptr);
  EXPECT_EQ(zones.get_zone(7)->get_id(), 7);
  EXPECT_TRUE(zones.has_zone(7));
  EXPECT_TRUE(lines().empty());
}

TEST_F(ZonesTest, ZonesAtACellComeInMapOrder) {
  Zones zones(16, 2);
  // Ids 1 to 40 (buckets in no simple order); the odd ones cover cell (3, 0).
  for (int32_t id = 1; id <= 40; ++id) {
    // 0x08 is bit 3 and 0x10 is bit 4, so 20 odd ids cover (3, 0) and 20 even ids cover (4, 0).
    zones.add_zone(zone_of(id, {static_cast<uint8_t>(id % 2 ? 0x08 : 0x10), 0, 0, 0}));
  }
  std::vector<int32_t> in_map_order, odd_in_map_order;
  // The expected order is taken from iteration itself, because both id lists must follow the map's
  // order and not ascending ids.
  for (const auto& [id, zone] : zones) {
    EXPECT_EQ(zone.get_id(), id);
    in_map_order.push_back(id);
    if (id % 2) odd_in_map_order.push_back(id);
  }
  EXPECT_EQ(zones.get_zone_ids(), in_map_order);
  EXPECT_EQ(zones.get_zones_at(3, 0), odd_in_map_order);
  EXPECT_EQ(zones.get_zones_at(4, 0).size(), 20u);
  EXPECT_TRUE(zones.get_zones_at(0, 1).empty());
  EXPECT_TRUE(zones.get_zones_at(16, 0).empty());
}

TEST_F(ZonesTest, CopiesAndAssignmentTakeEveryZone) {
  Zones zones(16, 2);
  zones.add_zone(zone_of(3, {0x01, 0, 0, 0}));
  zones.add_zone(zone_of(5, {0, 0, 0x01, 0}));
  Zones copy(zones);
  // Starts with another size and a zone of the default id 0, so the checks below show that
  // assignment replaces both instead of merging.
  Zones assigned(4, 4);
  assigned.add_zone(RegionZone(4, 4));
  assigned = zones;
  for (const Zones* z : {&copy, &assigned}) {
    EXPECT_EQ(z->get_width(), 16);
    EXPECT_EQ(z->get_depth(), 2);
    EXPECT_EQ(z->size(), 2u);
    EXPECT_FALSE(z->has_zone(0));
    EXPECT_TRUE(z->is_in_zone(5, 0, 1));
    EXPECT_EQ(z->get_zone(3)->get_mask().get_set_count(), 1);
  }
}

TEST(ZoneGrid, CellsAndCounts) {
  const ZoneGrid none(0, 5, 64, 64);
  EXPECT_EQ(none.get_row_count(), 0);
  EXPECT_EQ(none.get_column_count(), 0);
  EXPECT_EQ(none.get_cell(0, 0), nullptr);

  ZoneGrid grid(2, 3, 64, 32);
  EXPECT_EQ(grid.get_row_count(), 2);
  EXPECT_EQ(grid.get_column_count(), 3);
  EXPECT_EQ(grid.get_region_width(), 64u);
  EXPECT_EQ(grid.get_region_depth(), 32u);
  ASSERT_NE(grid.get_cell(1, 2), nullptr);
  EXPECT_EQ(grid.get_cell(1, 2)->get_width(), 64);
  EXPECT_EQ(grid.get_cell(1, 2)->get_depth(), 32);
  EXPECT_EQ(grid.get_cell(1, 2)->size(), 0u);
  EXPECT_EQ(grid.get_cell(2, 0), nullptr);
  // Row 0, column 3 must be refused by its column: in a row-by-row layout 0 * 3 + 3 would land on
  // cell (1, 0).
  EXPECT_EQ(grid.get_cell(0, 3), nullptr);
  EXPECT_EQ(grid.get_cell(-1, 0), nullptr);

  // A region's zones go into its cell by assignment.
  Zones loaded(64, 32);
  RegionZone zone(64, 32);
  zone.set_id(9);
  loaded.add_zone(zone);
  *grid.get_cell(0, 1) = loaded;
  EXPECT_TRUE(grid.get_cell(0, 1)->has_zone(9));
  EXPECT_FALSE(grid.get_cell(0, 0)->has_zone(9));
}

}  // namespace
}  // namespace Terrain
