/*
 * Stores an object's cell range and makes room for one slot per covered cell.
 */
#include "core_engine/scene/logic/nodes/spatial_object.h"

#include <algorithm>
#include <cstdlib>

namespace Scene {

void SpatialObject::set_range(int32_t new_x0, int32_t new_z0, int32_t new_x1, int32_t new_z1) {
  if (new_x0 == x0 && new_z0 == z0 && new_x1 == x1 && new_z1 == z1) return;
  x0 = new_x0;
  z0 = new_z0;
  x1 = new_x1;
  z1 = new_z1;
  // Both ends count: x 2 to 5 and z 0 to 2 need 4 * 3 = 12 slots. Widening first keeps the
  // subtraction from overflowing.
  const int64_t width = std::llabs(int64_t{x1} - x0 + 1);
  const int64_t depth = std::llabs(int64_t{z1} - z0 + 1);
  const auto n = static_cast<uint32_t>(std::min<int64_t>(width * depth, UINT32_MAX));
  if (!slots) {
    capacity = std::max<uint32_t>(4, n);
    slots = std::make_unique_for_overwrite<uint32_t[]>(capacity);
  } else if (capacity < n) {
    slots.reset();
    capacity = n;
    slots = std::make_unique_for_overwrite<uint32_t[]>(capacity);
  }
}

}  // namespace Scene
