#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core_engine/math/vector3d.h"

// Sums of face normals keyed by exact position: keys match only when all
// three coordinates are equal as floats. The bucket of a key is the integer
// part of x + y + z; the table doubles once it holds more than two entries
// per bucket.
class PositionNormalMap {
 public:
  static constexpr size_t kInitialBuckets = 25;

  PositionNormalMap();

  // The sum kept for `position`, inserted as zero when missing.
  Vector3D& at(const Vector3D& position);
  size_t size() const { return count; }
  size_t bucket_count() const { return buckets.size(); }

 private:
  using Entry = std::pair<Vector3D, Vector3D>;

  static size_t hash(const Vector3D& position);
  void grow();

  std::vector<std::vector<Entry>> buckets;
  size_t count = 0;
};
