#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "game_engine/environment/terrain/types/region_zone.h"

namespace Terrain {

// Every zone of one region, by zone id. Lists of several zones come in the
// order of the map (its iteration order), which a copy need not keep.
// Carries no lock: a region's zones are written once, while it is read,
// and only read afterwards.
class Zones {
 public:
  using Map = std::unordered_map<int32_t, RegionZone>;

  Zones(int32_t width, int32_t depth);

  int32_t get_width() const { return width_; }
  int32_t get_depth() const { return depth_; }

  // Each entry: the zone id and its zone.
  Map::const_iterator begin() const { return zones_.begin(); }
  Map::const_iterator end() const { return zones_.end(); }
  size_t size() const { return zones_.size(); }

  // Adds a copy under the zone's id. An id already here keeps its zone and
  // logs "Already have this zone with ID " (ERROR_MINOR, "Zones"); false then.
  bool add_zone(const RegionZone& zone);
  bool has_zone(int32_t id) const { return zones_.count(id) != 0; }
  // None for an unknown id.
  const RegionZone* get_zone(int32_t id) const;
  // False for an unknown id or a cell outside.
  bool is_in_zone(int32_t id, int32_t x, int32_t z) const;
  // The ids whose zone holds cell (x, z).
  std::vector<int32_t> get_zones_at(int32_t x, int32_t z) const;
  std::vector<int32_t> get_zone_ids() const;

 private:
  int32_t width_;
  int32_t depth_;
  Map zones_;
};

}  // namespace Terrain
