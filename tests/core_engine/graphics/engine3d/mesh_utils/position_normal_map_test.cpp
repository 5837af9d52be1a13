#include "core_engine/graphics/engine3d/mesh_utils/position_normal_map.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(PositionNormalMapTest, KeysAreExactPositions) {
  struct Case {
    std::string name;
    std::vector<Vector3D> keys;
    size_t distinct;
    size_t buckets;
  };
  const float huge = std::numeric_limits<float>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Vector3D> many;
  for (int i = 0; i < 120; ++i) many.push_back({static_cast<float>(i % 3), 0.5f * i, 0});
  const Case cases[] = {
      // The same bucket (x + y + z = 3), different positions.
      {"same sum", {{1, 2, 0}, {0, 2, 1}, {3, 0, 0}, {1, 2, 0}}, 3, 25},
      {"nearly equal", {{0.1f, 0, 0}, {std::nextafter(0.1f, 1.0f), 0, 0}}, 2, 25},
      // Past two per bucket the table doubles, twice for 120 keys.
      {"growth", many, 120, 100},
      // Sums past the integer range and not-a-number still find a bucket.
      {"out of range", {{huge, huge, 0}, {-huge, 0, 0}, {nan, 0, 0}}, 3, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PositionNormalMap map;
    for (size_t i = 0; i < c.keys.size(); ++i) map.at(c.keys[i]).add({1, 0, 0});
    EXPECT_EQ(map.size(), c.distinct);
    EXPECT_EQ(map.bucket_count(), c.buckets);
    // Every key that compares equal kept one sum of all its additions.
    for (const Vector3D& key : c.keys) {
      if (key.x != key.x) continue;  // NaN never matches itself
      size_t times = 0;
      for (const Vector3D& other : c.keys) times += other.cmp(key);
      EXPECT_EQ(map.at(key).x, static_cast<float>(times));
    }
  }
}
