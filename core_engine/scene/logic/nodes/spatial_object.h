#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/math/volumes/aabb.h"

namespace Scene {

class VolumeNode;

// A volume node's entry in a spatial index: a copy of its bounds, the cell
// range it covers and, per covered cell in row order (z, then x), the
// object's position in that cell's list.
class SpatialObject {
 public:
  SpatialObject(VolumeNode* owner, int32_t type, const AABB& bounds)
      : bounds(bounds), owner(owner), type(type) {}
  SpatialObject(const SpatialObject&) = delete;
  SpatialObject& operator=(const SpatialObject&) = delete;

  // Stores a cell range. The slot array starts with room for max(4, n)
  // entries, is replaced by one of exactly n when too small (its entries are
  // rewritten by the filing that follows) and never shrinks. An equal range
  // changes nothing.
  void set_range(int32_t new_x0, int32_t new_z0, int32_t new_x1, int32_t new_z1);

  AABB bounds;
  int32_t x0 = -1;
  int32_t z0 = -1;
  int32_t x1 = -1;
  int32_t z1 = -1;
  VolumeNode* owner;
  int32_t type;
  bool inserted = false;
  // Filed in the index's list of unbounded objects, at `unbounded_slot`,
  // instead of in cells.
  bool unbounded = false;
  uint32_t unbounded_slot = 0;
  int32_t layer = 0;
  std::unique_ptr<uint32_t[]> slots;
  uint32_t capacity = 0;
};

}  // namespace Scene
