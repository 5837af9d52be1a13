#pragma once

#include <cstdint>

namespace Scene {

// The cells a box covers in one grid layer, both ends included.
struct CellRange {
  int32_t x0, z0, x1, z1;

  bool operator==(const CellRange&) const = default;
};

}  // namespace Scene
