/*
 * Reads the older list, where an area's volume comes before its name, and appends to the caller's
 * areas without clearing them, unlike InfluenceAreas::read.
 */
#include "core_engine/graphics/engine3d/influences/read_influence_areas.h"

#include <string>
#include <utility>

std::unique_ptr<Volume> read_volume(DynamicBuffer& buffer, bool* indices_valid) {
  if (indices_valid) *indices_valid = true;
  if (buffer.read_packed_uint() != Volume::POLYGON) return nullptr;
  bool valid = true;
  auto polygon = InfluenceAreas::read_polygon(buffer, valid);
  if (indices_valid) *indices_valid = valid;
  return polygon;
}

bool read_influence_areas(DynamicBuffer& buffer, InfluenceAreas& areas) {
  const uint32_t count = buffer.read_packed_uint();
  for (uint32_t n = 0; n < count; ++n) {
    bool indices_valid = true;
    auto volume = read_volume(buffer, &indices_valid);
    // Read before either test, so that a skipped area leaves the cursor at the next one.
    std::string name = buffer.read_string();
    // Must come before the null test: a polygon with bad indices is null too, but is skipped and
    // does not end the list.
    if (!indices_valid) {
      InfluenceAreas::warn_bad_indices(name);
      continue;
    }
    if (!volume) return false;
    areas.add_area(
        CountedPtr<InfluenceArea>::adopt(new InfluenceArea(std::move(name), std::move(volume), 0)));
  }
  return true;
}
