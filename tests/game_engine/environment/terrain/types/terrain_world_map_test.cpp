/*
 * Checks the world map's grid of region ids, the flat region it makes for empty places, and the
 * record it writes. The grid counts must be set before the id list, because the list is fitted to
 * them: missing entries become -1 and a grid that is too large or negative keeps no table. Lookups
 * outside the grid log a severe line, while a missing id, or a grid place without a table, is
 * answered with -1 and no line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/types/terrain_world_map.h"
#include "tests/support/recording_logger.h"

namespace Terrain {
namespace {

// The world map of regions 10 to 15 on a grid of 3 x 2, stored z-major.
CountedPtr<TerrainWorldMap> three_by_two() {
  auto map = CountedPtr<TerrainWorldMap>::adopt(new TerrainWorldMap(900));
  // The counts decide how the six ids are laid out, so they come first.
  map->set_region_counts(3, 2);
  map->set_region_table({10, 11, 12, 13, 14, 15});
  return map;
}

TEST(TerrainWorldMap, NewWorldMap) {
  const TerrainWorldMap map(5);
  EXPECT_EQ(map.get_resource_id(), 5);
  EXPECT_EQ(map.get_cell_size(), TerrainWorldMap::kInitialCellSize);
  EXPECT_EQ(map.get_region_size(), TerrainWorldMap::kInitialRegionSize);
  EXPECT_EQ(map.get_region_count_x(), TerrainWorldMap::kInitialRegionCountX);
  EXPECT_EQ(map.get_region_count_z(), TerrainWorldMap::kInitialRegionCountZ);
  EXPECT_EQ(map.get_water_level(), 0);
  EXPECT_EQ(map.get_indices_weights_id(), -1);
  EXPECT_EQ(map.get_usages_id(), -1);
  EXPECT_EQ(map.get_colormap_id(), -1);
  EXPECT_EQ(map.get_normals_id(), -1);
  // There are sixteen texture places from the start, each empty.
  EXPECT_EQ(map.get_texture_ids(), std::vector<int32_t>(16, -1));
  EXPECT_FALSE(map.has_region_table());
}

TEST(TerrainWorldMap, RegionTableIsReadZMajor) {
  RecordingLogger logger;
  const CountedPtr<TerrainWorldMap> held = three_by_two();
  const TerrainWorldMap& map = *held;
  struct Case {
    int32_t x, z, id;
  };
  // The place in the list is z * 3 + x, so (2, 1) is entry 5 and gives 15, while (0, 1) is entry 3
  // and gives 13.
  for (const Case& c : {Case{0, 0, 10}, Case{2, 0, 12}, Case{0, 1, 13}, Case{2, 1, 15}}) {
    EXPECT_EQ(map.get_region_id(c.x, c.z), c.id) << c.x << "," << c.z;
  }
  // The search gives x and then z: id 14 is entry 4, which is column 1 of row 1.
  EXPECT_EQ(map.find_region(14), std::make_pair(1, 1));
  EXPECT_EQ(map.find_region(10), std::make_pair(0, 0));
  EXPECT_EQ(map.find_region(99), std::make_pair(-1, -1));
  EXPECT_TRUE(map.has_region(12));
  EXPECT_FALSE(map.has_region(16));
  // Looking for ids that are not on the map is ordinary and logs nothing.
  EXPECT_TRUE(logger.take().empty());
}

TEST(TerrainWorldMap, OutsideTheGridLogsAndGivesMinusOne) {
  RecordingLogger logger;
  const CountedPtr<TerrainWorldMap> held = three_by_two();
  const TerrainWorldMap& map = *held;
  // 3 and 2 are the first places past each side, and -1 is below the grid. The bounds in the
  // message are the counts, not the last valid places.
  for (const auto& [x, z] : {std::pair{3, 0}, std::pair{0, 2}, std::pair{-1, 0}}) {
    EXPECT_EQ(map.get_region_id(x, z), -1);
    const std::vector<std::string> lines =
        logger.take_messages("Terrain World Map", Logger::ERROR_SEVERE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "You tried to get a region that doesn't exists in this worldmap! - Region: [" +
                  std::to_string(x) + "],[" + std::to_string(z) + "] Maxed out bounds: [3],[2]\n");
  }
}

TEST(TerrainWorldMap, ShortRegionListGivesMinusOneEntriesAndOneLine) {
  RecordingLogger logger;
  TerrainWorldMap map(900);
  map.set_region_counts(3, 2);
  // Four ids for six places: entries 4 and 5, at (1, 1) and (2, 1), are filled with -1.
  map.set_region_table({10, 11, 12, 13});
  EXPECT_EQ(map.get_region_id(0, 1), 13);
  EXPECT_EQ(map.get_region_id(1, 1), -1);
  EXPECT_EQ(map.get_region_id(2, 1), -1);
  EXPECT_EQ(logger.take_messages("Terrain World Map", Logger::ERROR_MINOR).size(), 1u);
  // The minor line was taken just above, so this shows that the two reads of -1 entries logged
  // nothing.
  EXPECT_TRUE(logger.take().empty());
}

TEST(TerrainWorldMap, WithoutTableEveryGridPlaceIsMinusOne) {
  RecordingLogger logger;
  TerrainWorldMap map(900);
  map.set_region_counts(2, 2);
  EXPECT_EQ(map.get_region_id(1, 1), -1);
  EXPECT_TRUE(logger.take().empty());
  // A grid larger than a world map holds keeps no table.
  map.set_region_counts(1 << 20, 1 << 20);
  map.set_region_table({1, 2, 3});
  EXPECT_FALSE(map.has_region_table());
  // (0, 0) lies within the counts, so this is the answer for a missing table, not for a place
  // outside.
  EXPECT_EQ(map.get_region_id(0, 0), -1);
  EXPECT_EQ(logger.take_messages("Terrain World Map", Logger::ERROR_SEVERE).size(), 1u);
  // A negative count gives no table either, though the other count is valid.
  map.set_region_counts(-3, 2);
  map.set_region_table({1, 2, 3});
  EXPECT_FALSE(map.has_region_table());
}

TEST(TerrainWorldMap, EmptyRegionIsFlatAndGrey) {
  TerrainWorldMap map(900);
  map.set_region_size(4);
  map.set_cell_size(3);
  const CountedPtr<RegionBase> region = map.create_empty_region();
  EXPECT_EQ(region->get_id(), -1);
  EXPECT_EQ(region->get_width(), 4);
  EXPECT_EQ(region->get_depth(), 4);
  EXPECT_EQ(region->get_cell_size(), 3);
  // One raw height of 4096 for each of the 4 x 4 cells; at 64 units to 1.0 this is a height of 64.
  EXPECT_EQ(std::vector<uint16_t>(region->get_heights().begin(), region->get_heights().end()),
            std::vector<uint16_t>(16, 4096));
  EXPECT_EQ(std::vector<uint32_t>(region->get_colors().begin(), region->get_colors().end()),
            std::vector<uint32_t>(16, 0xDDDDDDFFu));

  RecordingLogger logger;
  // The sizes just outside the allowed range on either side. Each logs one severe line and still
  // gives a region, so callers get no null but one of width 0.
  for (int32_t size : {0, TerrainWorldMap::kMaxEmptyRegionSize + 1}) {
    map.set_region_size(size);
    EXPECT_EQ(map.create_empty_region()->get_width(), 0);
  }
  EXPECT_EQ(logger.take_messages("Terrain World Map", Logger::ERROR_SEVERE).size(), 2u);
}

TEST(TerrainWorldMap, WrittenRecordHoldsEveryKey) {
  const CountedPtr<TerrainWorldMap> held = three_by_two();
  TerrainWorldMap& map = *held;
  map.set_water_level(7);
  map.set_cell_size(2);
  map.set_region_size(64);
  map.set_normals_id(40);
  // Fewer than sixteen ids are accepted, and the places after them are written as -1.
  map.set_texture_ids({1, 2, 3});
  DynamicDataStruct record;
  map.write_record(record);
  EXPECT_EQ(record.get_int_var("water_level"), 7);
  EXPECT_EQ(record.get_int_var("global_cell_size"), 2);
  // Width and depth both come from the single region size, so the map's regions are square.
  EXPECT_EQ(record.get_int_var("global_region_width"), 64);
  EXPECT_EQ(record.get_int_var("global_region_depth"), 64);
  EXPECT_EQ(record.get_int_var("region_count_x"), 3);
  EXPECT_EQ(record.get_int_var("region_count_z"), 2);
  EXPECT_EQ(record.get_int_array_var("region_resource_id"),
            (std::vector<int32_t>{10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(record.get_int_var("indices_weights_id"), -1);
  EXPECT_EQ(record.get_int_var("usages_id"), -1);
  EXPECT_EQ(record.get_int_var("colormap_id"), -1);
  EXPECT_EQ(record.get_int_var("normals_id"), 40);
  std::vector<int32_t> textures(16, -1);
  textures[0] = 1;
  textures[1] = 2;
  textures[2] = 3;
  EXPECT_EQ(record.get_int_array_var("texture_resource_ids"), textures);
  // The twelve keys read above are all there are; a key added to the writer fails here until this
  // test covers it.
  EXPECT_EQ(record.get_var_count(), 12u);
}

}  // namespace
}  // namespace Terrain
