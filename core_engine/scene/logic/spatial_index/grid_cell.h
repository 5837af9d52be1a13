#pragma once

#include <cstdint>
#include <vector>

namespace Scene {

class SpatialObject;

// One cell of a grid layer: a list of the objects filed in it per object type.
struct GridCell {
  std::vector<std::vector<SpatialObject*>> lists;
  uint32_t object_count = 0;
  int32_t x = 0;
  int32_t z = 0;
};

}  // namespace Scene
