// The terrain region binary format: fixtures written from the format's
// tables for every version, the writer's round trip, and damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/types/region_zone.h"
#include "game_engine/environment/terrain/types/zones.h"
#include "tests/game_engine/environment/terrain/resource_types/terrain_region_fixtures.h"
#include "tests/support/recording_logger.h"

namespace Terrain {
namespace {

namespace fx = terrain_region_fixtures;
using Result = Resource_TerrainRegion::ReadResult;

// Written out again in the expected log lines as "Resource 4100 failed", so both must change
// together.
constexpr int32_t kFormatRegionId = 4100;

// Everything one read gives back, gathered so that a test can check the region, the mappings, the
// verdict and the buffer position together.
struct Read {
  CountedPtr<RegionBase> region;
  Resource_TerrainRegion::MeshMappings mappings;
  // Starts as something other than READ, so a READ seen by a test was set by the reader.
  Result result = Result::NOT_BINARY;
  uint64_t position_after = 0;
};

// By default the data begins after 3 filler bytes with the read position already there. A reader
// that counted from the start of the buffer would go wrong, and position_after shows whether the
// position was put back to 3.
Read read_bytes(const std::vector<uint8_t>& data, size_t lead = 3) {
  std::unique_ptr<Resource> resource = fx::raw_resource(kFormatRegionId, data, lead);
  Read out;
  out.region = Resource_TerrainRegion::read_region(*resource, &out.mappings, &out.result);
  out.position_after = resource->get_raw_buffer().position;
  return out;
}

// Sorted, so that tests do not depend on the order in which zones are kept. A region without zones
// gives an empty list instead of a null dereference.
std::vector<int32_t> zone_ids(const RegionBase& region) {
  std::vector<int32_t> ids =
      region.get_zones() ? region.get_zones()->get_zone_ids() : std::vector<int32_t>{};
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Lists the cells row by row with x running fastest, so cell (x, z) is at z * width + x. In a 2 x
// 2 region entry 2 is cell (0, 1). The region must have zones.
std::vector<bool> zone_cells(const RegionBase& region, int32_t id) {
  std::vector<bool> cells;
  for (int32_t z = 0; z < region.get_depth(); ++z) {
    for (int32_t x = 0; x < region.get_width(); ++x) {
      cells.push_back(region.get_zones()->is_in_zone(id, x, z));
    }
  }
  return cells;
}

// Counts lines and not occurrences: a line holding the text twice counts once.
size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

// Each test gets a new logger, so lines from one test cannot reach another.
class TerrainRegionFormat : public testing::Test {
 protected:
  RecordingLogger logger;
};

// What each version's fixture holds besides the shared cells and zones.
struct VersionCase {
  uint32_t version;
  int32_t placements;
  uint32_t template_version;
  bool stored_ids;
  bool mapped;
  bool extra;
};

TEST_F(TerrainRegionFormat, EveryVersionDecodesFieldByField) {
  // Read downwards, the table shows where each part enters the format: stored ids from version 3,
  // the template version from 5, mesh mappings from 6 and extra data from 7. Version 0 expects no
  // placement although its fixture holds one, because that one is skipped.
  const VersionCase cases[] = {
      {0, 0, 0, false, false, false},
      {1, 3, 0, false, false, false},
      {2, 2, 0, false, false, false},
      {3, 2, 0, true, false, false},
      {4, 2, 0, true, false, false},
      {5, 2, fx::kTemplateVersion, true, false, false},
      {6, 2, fx::kTemplateVersion, true, true, false},
      {7, 2, fx::kTemplateVersion, true, true, true},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    const Read read = read_bytes(fx::region_bytes(c.version));
    ASSERT_EQ(read.result, Result::READ);
    const RegionBase& r = *read.region;
    EXPECT_EQ(r.get_id(), kFormatRegionId);
    EXPECT_EQ(r.get_version(), c.version);
    EXPECT_EQ(r.get_origin_x(), fx::kOriginX);
    EXPECT_EQ(r.get_origin_z(), fx::kOriginZ);
    EXPECT_EQ(r.get_grid_x(), fx::kGridX);
    EXPECT_EQ(r.get_grid_z(), fx::kGridZ);
    // The header said 4.
    EXPECT_EQ(r.get_cell_size(), 2);
    ASSERT_EQ(r.get_width(), 2);
    ASSERT_EQ(r.get_depth(), 2);
    EXPECT_EQ(std::vector<uint16_t>(r.get_heights().begin(), r.get_heights().end()),
              std::vector<uint16_t>(std::begin(fx::kHeights), std::end(fx::kHeights)));
    EXPECT_EQ(std::vector<uint32_t>(r.get_colors().begin(), r.get_colors().end()),
              std::vector<uint32_t>(std::begin(fx::kColors), std::end(fx::kColors)));
    // Cell (1, 1) is the last of the four heights, 65535. It must stay a large positive number and
    // not turn into -1 as a signed 16-bit value would.
    EXPECT_FLOAT_EQ(r.get_height(1, 1), 65535 * HEIGHT_UNIT);
    EXPECT_TRUE(r.is_visual_dirty());
    EXPECT_FALSE(r.is_normals_dirty());

    ASSERT_EQ(r.get_object_count(), c.placements);
    for (int32_t i = 0; i < c.placements; ++i) {
      SCOPED_TRACE("placement " + std::to_string(i));
      const MapobjectInstance& p = *r.get_object(i);
      const uint32_t index = static_cast<uint32_t>(i);
      EXPECT_EQ(p.get_template_id(), static_cast<int32_t>(fx::kTemplateId + index));
      EXPECT_EQ(p.get_template_version(), c.template_version);
      EXPECT_FLOAT_EQ(p.get_local_x(), 1.5f + static_cast<float>(i));
      EXPECT_FLOAT_EQ(p.get_local_z(), 2.5f);
      // The nine placement values are x, z, six words and the height offset. The fixture writes
      // the words 1 to 6 after the two floats, so word 1 is at index 2 and word 6 at index 7.
      EXPECT_EQ(p.get_placement()[2], 1u);
      EXPECT_EQ(p.get_placement()[7], 6u);
      EXPECT_FLOAT_EQ(p.get_height_offset(), 0.25f);
      EXPECT_EQ(p.get_region_grid_x(), fx::kGridX);
      EXPECT_EQ(p.get_region_grid_z(), fx::kGridZ);
      // Older versions store no id, so it is worked out from grid and index: placement 1 gives
      // 0x02010080. From version 3 on the stored 0x02010005 plus the index must win.
      const uint32_t computed = (uint32_t{fx::kGridX} << 24) + (uint32_t{fx::kGridZ} << 16);
      EXPECT_EQ(p.get_id(), c.stored_ids ? fx::kStoredId + index : computed + (index << 7));
      EXPECT_EQ(p.get_properties().is_var("dob_name"), i == 0);
    }
    if (c.mapped) {
      ASSERT_EQ(read.mappings.size(), 2u);
      // Stored as a count of 2 followed by the pairs (0, 10) and (1, 11): mesh position first,
      // part id second.
      EXPECT_EQ(read.mappings[0], (Resource_TerrainRegion::MeshMapping{{0, 10}, {1, 11}}));
    } else {
      EXPECT_TRUE(read.mappings.empty());
    }

    // The zone without a cell is dropped; the long mask was passed in full,
    // or nothing after it would have read.
    EXPECT_EQ(zone_ids(r), (std::vector<int32_t>{int32_t{fx::kZoneA}, int32_t{fx::kZoneLong}}));
    // The mask byte 0x05 has bits 0 and 2 set and the lowest bit is cell 0, so cells 0 and 2 are
    // in the zone.
    EXPECT_EQ(zone_cells(r, fx::kZoneA), (std::vector<bool>{true, false, true, false}));
    // The low four bits of 0x0F cover all four cells; the two bytes after it belong to no cell.
    EXPECT_EQ(zone_cells(r, fx::kZoneLong), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(std::string(r.get_extra_data().begin(), r.get_extra_data().end()),
              c.extra ? "abc" : "");
    // The reader puts the position back where it found it, just after the 3 lead bytes.
    EXPECT_EQ(read.position_after, 3u);

    // Taken inside the loop, so the counts below belong to this version alone. Apart from the
    // skipped placement of version 0, no severe line may appear.
    const std::vector<std::string> severe =
        logger.take_messages("ResourceTerrainRegion", Logger::ERROR_SEVERE);
    EXPECT_EQ(count_containing(severe, "OBSOLETE MAPOBJECT DETECTED; SKIPPING\n"),
              c.version == 0 ? 1u : 0u);
    EXPECT_EQ(severe.size(), c.version == 0 ? 1u : 0u);
  }
}

// A region as the terrain manager may hold it: 5 x 3 cells (no multiple of
// 8), placements with and without their own variables, one of id 0, zones
// on the last cell, extra data.
CountedPtr<RegionBase> built_region() {
  // Chosen to differ from the byte fixtures: negative coordinates, unequal sides, a mask that ends
  // inside a byte and nested properties.
  auto r = CountedPtr<RegionBase>::adopt(new RegionBase());
  r->set_id(kFormatRegionId);
  r->set_size(5, 3);
  // The file stores the corner but not the grid, so the reader has to work the grid out and the
  // two must agree here: -10 / 5 = -2 and 6 / 3 = 2.
  r->set_origin(-10, 6);
  r->set_grid(-2, 2);
  // The reader reports 2 even for the fixture whose header says 4, so this value matches what
  // comes back.
  r->set_cell_size(2);
  std::vector<uint16_t> heights(15);
  std::vector<uint32_t> colors(15);
  for (uint16_t i = 0; i < 15; ++i) {
    // A different value for every cell, so a swapped order would show. The largest, 14 * 4001 + 7
    // = 56021, still fits in 16 bits.
    heights[i] = static_cast<uint16_t>(i * 4001 + 7);
    colors[i] = 0x01020304u * (i + 1u);
  }
  r->set_heights(heights);
  r->set_colors(colors);

  MapobjectInstance door;
  door.set_template_id(77);
  door.set_placement({1, 2, 3, 4, 5, 6, 7, 8, 9});
  door.set_region_grid(-2, 2);
  // An id other than 0, which the writer keeps as it is. The plain placement below sets none and
  // gets a computed one.
  door.set_id(0x0102);
  DynamicDataStruct properties;
  properties.set_str_var("dob_name", "door");
  DynamicDataStruct lit;
  lit.set_int_var("lit", 1);
  DynamicDataStruct meshes;
  meshes.set_dynamic_data_struct_var(0, &lit);
  properties.set_dynamic_data_struct_var("mesh_properties", &meshes);
  door.set_properties(&properties);
  r->add_object(door);
  MapobjectInstance plain;
  plain.set_template_id(78);
  plain.set_placement({9, 8, 7, 6, 5, 4, 3, 2, 1});
  plain.set_region_grid(-2, 2);
  r->add_object(plain);

  Zones zones(5, 3);
  RegionZone last(5, 3);
  last.set_id(40);
  // Cell 14 is bit 6 of the second byte, since 14 = 8 + 6, and 1 << 6 is 0x40. The 15 cells need
  // two bytes and leave the top bit unused.
  const uint8_t bits[] = {0x00, 0x40};  // cell 14, in the partial last byte
  last.get_mask().set_from_bytes(bits);
  zones.add_zone(last);
  RegionZone first(5, 3);
  first.set_id(41);
  const uint8_t one[] = {0x01};
  first.get_mask().set_from_bytes(one);
  zones.add_zone(first);
  r->set_zones(zones);
  const uint8_t extra[] = {9, 8, 7, 6};
  r->set_extra_data(extra);
  return r;
}

// Compares everything that should survive a write and a read. The format version is left out,
// because the writer always produces the newest one whatever the source had.
void expect_same_region(const RegionBase& a, const RegionBase& b) {
  EXPECT_EQ(a.get_id(), b.get_id());
  EXPECT_EQ(a.get_origin_x(), b.get_origin_x());
  EXPECT_EQ(a.get_origin_z(), b.get_origin_z());
  EXPECT_EQ(a.get_grid_x(), b.get_grid_x());
  EXPECT_EQ(a.get_grid_z(), b.get_grid_z());
  EXPECT_EQ(a.get_cell_size(), b.get_cell_size());
  EXPECT_EQ(a.get_width(), b.get_width());
  EXPECT_EQ(a.get_depth(), b.get_depth());
  // With both end iterators given, std::equal also fails on different lengths.
  EXPECT_TRUE(std::equal(a.get_heights().begin(), a.get_heights().end(), b.get_heights().begin(),
                         b.get_heights().end()));
  EXPECT_TRUE(std::equal(a.get_colors().begin(), a.get_colors().end(), b.get_colors().begin(),
                         b.get_colors().end()));
  // Fatal, so the loop below does not index placements that b does not have. It ends only this
  // helper; the calling test goes on.
  ASSERT_EQ(a.get_object_count(), b.get_object_count());
  for (int32_t i = 0; i < a.get_object_count(); ++i) {
    SCOPED_TRACE("placement " + std::to_string(i));
    const MapobjectInstance& p = *a.get_object(i);
    const MapobjectInstance& q = *b.get_object(i);
    EXPECT_EQ(p.get_template_id(), q.get_template_id());
    EXPECT_EQ(p.get_template_version(), q.get_template_version());
    EXPECT_EQ(p.get_placement(), q.get_placement());
    EXPECT_EQ(p.get_id(), q.get_id());
    EXPECT_EQ(p.get_region_grid_x(), q.get_region_grid_x());
    EXPECT_EQ(p.get_region_grid_z(), q.get_region_grid_z());
    EXPECT_EQ(p.get_properties(), q.get_properties());
    for (const DynamicDataStruct::VarKey& key : p.get_all_mesh_properties().get_var_list()) {
      // The lookups return pointers, so they are dereferenced to compare the values and not the
      // addresses.
      EXPECT_EQ(*p.get_all_mesh_properties().lookup(key), *q.get_all_mesh_properties().lookup(key));
    }
  }
  EXPECT_EQ(zone_ids(a), zone_ids(b));
  // Membership is compared cell by cell and not by mask bytes, so unused bits or a longer stored
  // mask make no difference.
  for (int32_t id : zone_ids(a)) EXPECT_EQ(zone_cells(a, id), zone_cells(b, id));
  EXPECT_TRUE(std::equal(a.get_extra_data().begin(), a.get_extra_data().end(),
                         b.get_extra_data().begin(), b.get_extra_data().end()));
}

TEST_F(TerrainRegionFormat, WrittenRegionReadsBackTheSame) {
  const CountedPtr<RegionBase> region = built_region();
  std::unique_ptr<Resource> packed = Resource_TerrainRegion::pack_region(*region);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(packed->get_id(), kFormatRegionId);
  // The resource's own version, which is separate from the format version 7 found inside the data.
  EXPECT_EQ(packed->get_version(), 0u);
  EXPECT_EQ(packed->get_name(), "TERRAIN_REGION");
  EXPECT_EQ(packed->get_description(), "-2, 2");
  EXPECT_EQ(packed->get_storage_type(), Resource::STORAGE_RAW);
  // The placement of id 0 was given its computed one.
  EXPECT_EQ(region->get_object(1)->get_id(),
            (static_cast<uint32_t>(-2) << 24) + (2u << 16) + (1u << 7));

  // The reader starts at the buffer's current position, so it is set to the first byte here.
  packed->get_raw_buffer().position = 0;
  Resource_TerrainRegion::MeshMappings mappings;
  Result result = Result::NOT_BINARY;
  const CountedPtr<RegionBase> back =
      Resource_TerrainRegion::read_region(*packed, &mappings, &result);
  ASSERT_EQ(result, Result::READ);
  EXPECT_EQ(back->get_version(), 7u);
  expect_same_region(*region, *back);
  // No base template: no mesh was numbered.
  EXPECT_EQ(mappings, Resource_TerrainRegion::MeshMappings(2));
  EXPECT_EQ(packed->get_raw_buffer().position, 0u);

  // The reserved block is empty: i32 0 just before the packed length of
  // the 4 extra bytes and the bytes themselves.
  const DynamicBuffer& raw = packed->get_raw_buffer();
  // Checked before the pointer arithmetic, which would otherwise reach in front of the buffer.
  ASSERT_GE(raw.size, 9u);
  // Nine bytes: 4 for the reserved length, 1 for the packed length and 4 of extra data. The packed
  // length of 4 is stored as 4 << 2 = 16.
  const uint8_t* tail = raw.data + raw.size - 9;
  EXPECT_EQ(std::vector<uint8_t>(tail, tail + 9),
            (std::vector<uint8_t>{0, 0, 0, 0, 4 << 2, 9, 8, 7, 6}));
}

// Starts at version 1, as the only placement of version 0 is skipped on reading. Whatever version
// goes in, the writer puts out version 7, so this is also the path an upgrade takes.
TEST_F(TerrainRegionFormat, FixtureOfEveryVersionSurvivesTheWriter) {
  for (uint32_t version = 1; version <= 7; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const Read first = read_bytes(fx::region_bytes(version));
    ASSERT_EQ(first.result, Result::READ);
    std::unique_ptr<Resource> packed = Resource_TerrainRegion::pack_region(*first.region);
    ASSERT_NE(packed, nullptr);
    const CountedPtr<RegionBase> again =
        Resource_TerrainRegion::read_region(*packed, nullptr, nullptr);
    // Without a base template the writer knows no template version.
    for (int32_t i = 0; i < first.region->get_object_count(); ++i) {
      // The fixtures of versions 5 to 7 carry template version 3, but the rewritten region has 0.
      // Clearing the original keeps this expected difference out of the comparison.
      first.region->get_object(i)->set_template_version(0);
    }
    expect_same_region(*first.region, *again);
  }
}

TEST_F(TerrainRegionFormat, PreviewSamplesTheCells) {
  const Read read = read_bytes(fx::region_bytes(7));
  std::unique_ptr<Resource> packed = Resource_TerrainRegion::pack_region(*read.region);
  ASSERT_NE(packed, nullptr);
  // The preview is kept as a variable of the resource, beside the raw buffer with the region data.
  ASSERT_TRUE(packed->is_var("preview_dds"));
  const DynamicDataStruct& preview = packed->get_dynamic_data_struct_var("preview_dds");
  EXPECT_EQ(preview.get_int_var("width"), 64);
  EXPECT_EQ(preview.get_int_var("height"), 64);
  int32_t size = 0;
  const auto* pixels = static_cast<const uint8_t*>(preview.get_data_var("data", size));
  // 64 * 64 pixels of 2 bytes each.
  ASSERT_EQ(size, 8192);
  // (u 40, v 10) shows cell (40 * 2 / 64, 10 * 2 / 64) = (1, 0): 0xFF0000FF,
  // red at full and the alpha byte set.
  const size_t at = (10 * 64 + 40) * 2;
  // The low byte comes first. Red takes the top 5 bits, 31 << 11 = 0xF800, and alpha is the lowest
  // bit, which gives 0xF801.
  EXPECT_EQ(pixels[at] | pixels[at + 1] << 8, 0xF801);
  // (0, 63) shows cell (0, 1): 0x00FF0000, green only, alpha 0.
  const size_t low = (63 * 64 + 0) * 2;
  // Green takes the 5 bits below red: 31 << 6 = 0x07C0, with the alpha bit clear.
  EXPECT_EQ(pixels[low] | pixels[low + 1] << 8, 0x07C0);
}

// Tries both 0 and a negative id on an otherwise valid region. The writer answers with null and
// not with an empty resource, so callers have to test the result.
TEST_F(TerrainRegionFormat, RegionWithoutPositiveIdIsNotWritten) {
  for (int32_t id : {0, -1}) {
    CountedPtr<RegionBase> region = built_region();
    region->set_id(id);
    EXPECT_EQ(Resource_TerrainRegion::pack_region(*region), nullptr);
  }
}

TEST_F(TerrainRegionFormat, EveryCutOfTheNewestFixtureGivesAnEmptyRegion) {
  const std::vector<uint8_t> whole = fx::region_bytes(7);
  // Cuts at every length from 0 to one byte short of the whole, so each field is broken off at
  // each of its bytes. Late cuts matter most: placements and mappings have been decoded by then,
  // and none of them may remain in the result.
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE("first " + std::to_string(n) + " bytes");
    const Read read = read_bytes(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
    EXPECT_EQ(read.result, Result::DAMAGED);
    EXPECT_EQ(read.region->get_width(), 0);
    EXPECT_EQ(read.region->get_object_count(), 0);
    EXPECT_TRUE(read.mappings.empty());
    EXPECT_EQ(read.position_after, 3u);
    const std::vector<std::string> severe =
        logger.take_messages("ResourceTerrainRegion", Logger::ERROR_SEVERE);
    // One line for each cut, since the log is emptied on every pass.
    ASSERT_EQ(severe.size(), 1u);
    EXPECT_NE(severe[0].find("dynamic buffer out of range"), std::string::npos);
  }
}

// The fixture of `version` with the header's size fields replaced.
std::vector<uint8_t> with_size(uint32_t version, int32_t width, int32_t depth) {
  std::vector<uint8_t> bytes = fx::region_bytes(version);
  fx::Bytes size;
  size.i32(width).i32(depth);
  // Width and depth follow four 4-byte fields, the version, the corner x and z and the cell size,
  // so they start at byte 16.
  std::copy(size.bytes.begin(), size.bytes.end(), bytes.begin() + 16);
  return bytes;
}

// The fixture of `version` with its reserved block's length replaced.
std::vector<uint8_t> with_reserved_length(uint32_t version, int32_t length) {
  std::vector<uint8_t> bytes = fx::region_bytes(version);
  // Counted back from the end: 4 bytes of extra data with its length, in version 7 only, then the
  // block's 2 bytes, then its 4-byte length. It needs version 2 or later, as older fixtures have
  // no reserved block.
  const size_t at = bytes.size() - (version >= 7 ? 4 : 0) - 2 - 4;
  fx::Bytes value;
  value.i32(length);
  std::copy(value.bytes.begin(), value.bytes.end(), bytes.begin() + static_cast<long>(at));
  return bytes;
}

TEST_F(TerrainRegionFormat, DamagedDataGivesAnEmptyRegionAndOneLine) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* line;
  };
  // The header lines come from sizes that are not positive, the others from reading past the data.
  // 0x10000 by 0x10000 is 2^32 cells, which is 0 in 32-bit arithmetic, so a count made that way
  // would look harmless. The reserved lengths for versions 2 and 7 are exactly one too many: 3
  // where 2 bytes are left, and 7 where 6 are.
  const Case cases[] = {
      {"width 0", with_size(7, 0, 2), "damaged terrain region header"},
      {"depth 0", with_size(3, 2, 0), "damaged terrain region header"},
      {"negative width", with_size(1, -4, 2), "damaged terrain region header"},
      {"more cells than bytes", with_size(7, 0x10000, 0x10000), "out of range"},
      {"reserved block past the end, version 2", with_reserved_length(2, 3), "out of range"},
      {"reserved block past the end, version 6", with_reserved_length(6, 1000), "out of range"},
      {"negative reserved length", with_reserved_length(5, -1), "out of range"},
      {"reserved block past the end, version 7", with_reserved_length(7, 7), "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = read_bytes(c.data);
    EXPECT_EQ(read.result, Result::DAMAGED);
    EXPECT_EQ(read.region->get_width(), 0);
    EXPECT_EQ(read.region->get_zones(), nullptr);
    EXPECT_EQ(read.position_after, 3u);
    const std::vector<std::string> severe =
        logger.take_messages("ResourceTerrainRegion", Logger::ERROR_SEVERE);
    ASSERT_EQ(severe.size(), 1u);
    EXPECT_NE(severe[0].find(c.line), std::string::npos) << severe[0];
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(severe[0].rfind("Resource 4100 failed: ", 0), 0u) << severe[0];
  }
}

TEST_F(TerrainRegionFormat, VersionFromTheFutureGivesAnEmptyRegion) {
  // 8 is the first version the reader does not know. 0xFFFFFFFF would be -1 as a signed number and
  // could pass for an old version, so the comparison has to be unsigned. Both fixtures have a
  // valid version 7 body, so only the number can cause the refusal.
  for (uint32_t version : {8u, 0xFFFFFFFFu}) {
    const Read read = read_bytes(fx::region_bytes(version));
    EXPECT_EQ(read.result, Result::UNKNOWN_VERSION);
    EXPECT_EQ(read.region->get_width(), 0);
    EXPECT_EQ(read.region->get_object_count(), 0);
    EXPECT_EQ(read.position_after, 3u);
    const std::vector<std::string> severe =
        logger.take_messages("ResourceTerrainRegion", Logger::ERROR_SEVERE);
    ASSERT_EQ(severe.size(), 1u);
    EXPECT_EQ(severe[0], "Resource 4100 failed: unknown terrain region binary format(" +
                             std::to_string(version) +
                             ")!!!! Maybe your client is too old (or from the future =D ).\n");
  }
}

TEST_F(TerrainRegionFormat, RecordResourceIsNotRead) {
  std::unique_ptr<Resource> resource = fx::raw_resource(kFormatRegionId, fx::region_bytes(7));
  // The bytes are a valid version 7 region; only the storage type is changed, so the refusal rests
  // on that alone.
  resource->set_storage_type(Resource::STORAGE_RECORD);
  // Starts as READ, so the verdict below can only come from the reader.
  Result result = Result::READ;
  const CountedPtr<RegionBase> region =
      Resource_TerrainRegion::read_region(*resource, nullptr, &result);
  EXPECT_EQ(result, Result::NOT_BINARY);
  EXPECT_EQ(region->get_width(), 0);
  // The region keeps the id -1 and does not take 4100 from the resource.
  EXPECT_EQ(region->get_id(), -1);
  // Unlike damaged data or an unknown version, the wrong storage type is reported through the
  // result only and logs nothing.
  EXPECT_TRUE(logger.take().empty());
}

}  // namespace
}  // namespace Terrain
