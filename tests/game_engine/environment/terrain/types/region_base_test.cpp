/*
 * Checks a terrain region's sizes, height and colour arrays, zones, placements, extra data and
 * collision group. Most operations run from one table: each acts on a freshly filled region, and
 * the log, the stored values and the dirty flags are compared afterwards. The size has to be set
 * before the arrays and zones, since they are measured against it. The remaining tests cover that
 * order, arrays left from an earlier size, and who keeps placements and collision nodes alive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "tests/support/recording_logger.h"

namespace Terrain {
namespace {

// Both dirty flags as one value, so that a single comparison catches a flag that was set
// needlessly as well as one that was missed.
struct Flags {
  bool visual, normals;
  bool operator==(const Flags&) const = default;
};

Flags flags_of(const RegionBase& region) {
  return {region.is_visual_dirty(), region.is_normals_dirty()};
}

// A new region already counts as visually dirty, though its normals do not.
TEST(RegionBase, NewRegion) {
  const RegionBase region;
  EXPECT_EQ(region.get_id(), -1);
  EXPECT_EQ(region.get_version(), 0u);
  EXPECT_EQ(region.get_cell_size(), 4);
  EXPECT_EQ(region.get_width(), 0);
  EXPECT_EQ(region.get_depth(), 0);
  EXPECT_EQ(region.get_zones(), nullptr);
  EXPECT_EQ(region.get_object(0), nullptr);
  EXPECT_TRUE(region.get_extra_data().empty());
  EXPECT_TRUE(region.get_keep_extra_data());
  EXPECT_EQ(flags_of(region), (Flags{true, false}));
  EXPECT_FALSE(region.is_modified());
}

// Each case starts from a 4 x 4 region whose flags are clear.
TEST(RegionBase, OperationsAndTheirRefusals) {
  struct Case {
    const char* name;
    std::function<void(RegionBase&)> act;
    // The one line logged, or none.
    std::string line;
    // Compared only when a line is expected; silent cases put 0 here.
    int level;
    std::function<void(const RegionBase&)> check;
    Flags flags;
  };
  // Sixteen values fill the 4 x 4 region exactly. Raw 128 is twice the starting 64, so heights
  // that were replaced read 2.0 and untouched ones 1.0.
  const std::vector<uint16_t> heights16(16, 128);
  const std::vector<uint32_t> colours16(16, 0xAABBCCDD);
  const std::vector<Case> cases = {
      {"cell size 0 is refused",
       [](RegionBase& r) { r.set_cell_size(0); },
       "Attempt to set cell size < 1\n",
       Logger::ERROR_MINOR,
       [](const RegionBase& r) { EXPECT_EQ(r.get_cell_size(), 4); },
       {false, false}},
      {"cell size 2 is taken",
       [](RegionBase& r) { r.set_cell_size(2); },
       "",
       0,
       [](const RegionBase& r) { EXPECT_EQ(r.get_cell_size(), 2); },
       {false, false}},
      {"size (0, 5) is refused and keeps the zones",
       [](RegionBase& r) { r.set_size(0, 5); },
       "Attempt to set region size to 0,5\n",
       Logger::ERROR_MINOR,
       [](const RegionBase& r) {
         // A refused size must leave everything as it was, so the zone with id 3 added in the
         // setup is still found.
         EXPECT_EQ(r.get_width(), 4);
         EXPECT_EQ(r.get_depth(), 4);
         ASSERT_NE(r.get_zones(), nullptr);
         EXPECT_TRUE(r.get_zones()->has_zone(3));
       },
       {false, false}},
      {"a new size gives new empty zones",
       [](RegionBase& r) { r.set_size(8, 2); },
       "",
       0,
       [](const RegionBase& r) {
         // The new size replaces the zones too, and zone 3 is gone; zones must be set again after
         // a resize.
         EXPECT_EQ(r.get_zones()->get_width(), 8);
         EXPECT_EQ(r.get_zones()->size(), 0u);
       },
       {false, false}},
      {"height at (w, 0) is outside",
       [](RegionBase& r) { EXPECT_EQ(r.get_height(4, 0), 0.0f); },
       "Attempt to get height outside map at 4,0\n",
       Logger::ERROR_SEVERE,
       nullptr,
       {false, false}},
      {"w * d - 1 heights change nothing",
       [&](RegionBase& r) {
         // The span covers only the first 15 of the 16 values. The call reports this by its result
         // alone, with no log line.
         EXPECT_FALSE(r.set_heights({heights16.data(), 15}));
       },
       "",
       0,
       [](const RegionBase& r) { EXPECT_EQ(r.get_height(1, 1), 1.0f); },
       {false, false}},
      {"w * d heights replace all, normals too",
       [&](RegionBase& r) { EXPECT_TRUE(r.set_heights(heights16)); },
       "",
       0,
       [](const RegionBase& r) {
         // 128 raw units are 2.0, as 64 units read 1.0 in the cases that keep the starting
         // heights.
         EXPECT_EQ(r.get_height(3, 3), 128 * HEIGHT_UNIT);
         EXPECT_EQ(r.get_raw_height(0, 0), 128);
       },
       {true, true}},
      {"colour bytes in order",
       [](RegionBase& r) { r.set_color(1, 2, RGBA_Color(0x11, 0x22, 0x33, 0x44)); },
       "",
       0,
       [](const RegionBase& r) {
         // Red is the highest byte and alpha the lowest, so 11, 22, 33, 44 give 0x11223344. The
         // mirrored cell is still 0, which shows that x and z are not swapped.
         EXPECT_EQ(r.get_color(1, 2), 0x11223344u);
         EXPECT_EQ(r.get_color(2, 1), 0u);
       },
       {true, false}},
      {"colour outside writes nothing",
       [](RegionBase& r) { r.set_color(0, -1, RGBA_Color(1, 2, 3, 4)); },
       "Attempt to set color outside map at 0,-1\n",
       Logger::ERROR_MINOR,
       [](const RegionBase& r) { EXPECT_EQ(r.get_color(0, 0), 0u); },
       {false, false}},
      {"16 colours replace all",
       [&](RegionBase& r) { EXPECT_TRUE(r.set_colors(colours16)); },
       "",
       0,
       [](const RegionBase& r) { EXPECT_EQ(r.get_color(3, 3), 0xAABBCCDDu); },
       {true, false}},
      {"15 colours change nothing",
       [&](RegionBase& r) {
         EXPECT_FALSE(r.set_colors({colours16.data(), 15}));
       },
       "",
       0,
       [](const RegionBase& r) { EXPECT_EQ(r.get_color(3, 3), 0u); },
       {false, false}},
      {"taken heights leave the normals",
       [](RegionBase& r) { EXPECT_TRUE(r.take_heights(std::vector<uint16_t>(16, 64))); },
       "",
       0,
       [](const RegionBase& r) { EXPECT_EQ(r.get_height(2, 2), 1.0f); },
       {true, false}},
      {"a short taken array is refused",
       [](RegionBase& r) { EXPECT_FALSE(r.take_colors(std::vector<uint32_t>(3, 1))); },
       "Refused 3 colors for a region of 4,4\n",
       Logger::ERROR_MINOR,
       [](const RegionBase& r) { EXPECT_EQ(r.get_color(3, 3), 0u); },
       {false, false}},
      {"extra data is kept while the flag is set",
       [](RegionBase& r) {
         // The first bytes are stored as the keep flag starts out true. With the flag off, the
         // later {9} is ignored, and turning it off does not discard what is already held.
         const uint8_t bytes[] = {1, 2, 3};
         r.set_extra_data(bytes);
         r.set_keep_extra_data(false);
         const uint8_t other[] = {9};
         r.set_extra_data(other);
       },
       "",
       0,
       [](const RegionBase& r) {
         EXPECT_EQ(std::vector<uint8_t>(r.get_extra_data().begin(), r.get_extra_data().end()),
                   (std::vector<uint8_t>{1, 2, 3}));
       },
       {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    RegionBase region;
    // The size comes first, because the heights are checked against it and zones are refused
    // without it.
    region.set_size(4, 4);
    EXPECT_TRUE(region.take_heights(std::vector<uint16_t>(16, 64)));
    Zones zones(4, 4);
    RegionZone zone(4, 4);
    zone.set_id(3);
    zones.add_zone(zone);
    region.set_zones(zones);
    // Filling in the heights has marked the region dirty, so the flags are cleared last; otherwise
    // each case would see flags from the setup.
    region.set_visual_dirty(false);
    region.set_normals_dirty(false);
    c.act(region);
    // Taken before the checks, so that anything a check's getters log is not counted as the
    // operation's.
    const auto logged = logger.take();
    if (c.line.empty()) {
      // The message is evaluated only when the check fails, and then there is an entry to read.
      EXPECT_TRUE(logged.empty()) << logged[0].message;
    } else {
      // This has to stop the test, since the next lines read the first entry.
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].message, c.line);
      EXPECT_EQ(logged[0].level, c.level);
      EXPECT_EQ(logged[0].module, "Region Base");
    }
    // Cases whose whole check is in the action itself have no function here.
    if (c.check) c.check(region);
    EXPECT_EQ(flags_of(region), c.flags);
  }
}

// A region without a size refuses zones and keeps none. The line comes under the module name
// "RegionBase", without the space that the table's refusals have.
TEST(RegionBase, ZonesBeforeTheSizeAreRefused) {
  RecordingLogger logger;
  RegionBase region;
  region.set_zones(Zones(4, 4));
  const auto logged = logger.take();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Can't set zones before set_size\n");
  EXPECT_EQ(logged[0].module, "RegionBase");
  EXPECT_EQ(logged[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(region.get_zones(), nullptr);
}

TEST(RegionBase, ReadsOfAnUnfilledRegionStayInside) {
  RegionBase region;
  region.set_size(4, 4);
  // A size alone gives no stored heights or colours, but cells within it still read as 0.
  EXPECT_EQ(region.get_height(3, 3), 0.0f);
  EXPECT_EQ(region.get_color(3, 3), 0u);
  // Arrays of an earlier, smaller size.
  RegionBase resized;
  resized.set_size(2, 2);
  resized.set_colors(std::vector<uint32_t>(4, 7));
  resized.set_size(4, 4);
  // Cell (3, 3) of the 4 x 4 grid is index 15, past the four stored colours, so it reads 0. Cell
  // (1, 0) is index 1, which is still held.
  EXPECT_EQ(resized.get_color(3, 3), 0u);
  EXPECT_EQ(resized.get_color(1, 0), 7u);
}

TEST(RegionBase, PlacementsAreCopies) {
  RegionBase region;
  MapobjectInstance placement;
  placement.set_template_id(40);
  placement.set_id(128);
  // The result is the new placement's index, counting from 0.
  EXPECT_EQ(region.add_object(placement), 0);
  placement.set_id(256);
  EXPECT_EQ(region.add_object(placement), 1);
  // Changing the caller's object after adding it must not reach the stored ones, which keep 128
  // and 256.
  placement.set_id(999);
  EXPECT_EQ(region.get_object_count(), 2);
  EXPECT_EQ(region.get_object(1)->get_id(), 256u);
  EXPECT_EQ(region.get_object(1)->get_template_id(), 40);
  // Outside the placements: placement 0.
  EXPECT_EQ(region.get_object(2), region.get_object(0));
  EXPECT_EQ(region.get_object(-1)->get_id(), 128u);
}

TEST(RegionBase, OneCollisionGroupThatNodesLeave) {
  auto region = CountedPtr<RegionBase>::adopt(new RegionBase);
  CountedPtr<Scene::CollisionGroup> group = region->get_collision_group();
  ASSERT_TRUE(group);
  // Repeated calls give the same group, so nodes added by different callers end up together.
  EXPECT_EQ(region->get_collision_group().get(), group.get());

  auto* node = new Scene::CollisionVolumeNode;
  Scene::CollisionVolumeNode kept;
  group->add(node);
  group->add(&kept);
  // This drops the node's only reference. The group does not keep its nodes alive; a node that is
  // destroyed takes itself out, so no dead pointer stays in the list.
  counted_release(node);
  EXPECT_EQ(group->get_nodes(), std::vector<Scene::CollisionVolumeNode*>{&kept});

  int destroyed = 0;
  region->get_destroyed_signal().connect([&] { ++destroyed; });
  // The test held the only reference, so the region is destroyed here and signals that once.
  region.reset();
  EXPECT_EQ(destroyed, 1);
  // The group lives on with its other holder.
  EXPECT_EQ(group->size(), 1u);
}

}  // namespace
}  // namespace Terrain
