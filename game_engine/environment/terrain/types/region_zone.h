#pragma once

#include <cstdint>

#include "game_engine/environment/terrain/types/zone_mask.h"

namespace Terrain {

// One zone of one region: the zone id and the mask of its cells.
class RegionZone {
 public:
  // A zone of id 0 with a clear mask of that size; the id is set afterwards.
  RegionZone(int32_t width, int32_t depth) : mask_(width, depth) {}

  const ZoneMask& get_mask() const { return mask_; }
  // For the region reader, which fills the mask from stored bytes.
  ZoneMask& get_mask() { return mask_; }
  int32_t get_id() const { return id_; }
  void set_id(int32_t id) { id_ = id; }
  // The mask's bit of cell (x, z); false outside.
  bool get(int32_t x, int32_t z) const { return mask_.get(x, z); }

 private:
  int32_t id_ = 0;
  ZoneMask mask_;
};

}  // namespace Terrain
