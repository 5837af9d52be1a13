/*
 * Keeps a region's zones in a hash map under their own ids. A query by id looks up one zone, while
 * a query by cell asks every zone in turn.
 */
#include "game_engine/environment/terrain/types/zones.h"

#include <string>

#include "core_engine/misc/logging/logger.h"

namespace Terrain {

Zones::Zones(int32_t width, int32_t depth) : width_(width), depth_(depth) {
  zones_.max_load_factor(1.0f);
}

bool Zones::add_zone(const RegionZone& zone) {
  // emplace leaves an existing entry untouched and reports that in second, so a duplicate needs no
  // separate lookup.
  if (!zones_.emplace(zone.get_id(), zone).second) {
    log_message("Already have this zone with ID " + std::to_string(zone.get_id()) + "\n", "Zones",
                Logger::ERROR_MINOR, __FILE__, __LINE__);
    return false;
  }
  return true;
}

const RegionZone* Zones::get_zone(int32_t id) const {
  const auto it = zones_.find(id);
  // The pointer leads into the map and outlives later add_zone calls, since a rehash does not move
  // the elements.
  return it == zones_.end() ? nullptr : &it->second;
}

bool Zones::is_in_zone(int32_t id, int32_t x, int32_t z) const {
  const RegionZone* zone = get_zone(id);
  return zone && zone->get(x, z);
}

std::vector<int32_t> Zones::get_zones_at(int32_t x, int32_t z) const {
  std::vector<int32_t> ids;
  for (const auto& [id, zone] : zones_) {
    if (zone.get(x, z)) ids.push_back(id);
  }
  return ids;
}

std::vector<int32_t> Zones::get_zone_ids() const {
  std::vector<int32_t> ids;
  ids.reserve(zones_.size());
  for (const auto& entry : zones_) ids.push_back(entry.first);
  return ids;
}

}  // namespace Terrain
