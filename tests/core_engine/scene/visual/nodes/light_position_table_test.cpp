/*
 * Checks a set of positions with a fixed capacity that is cleared and filled again each frame.
 * Insert reports whether a position was new, compares coordinates as floats, and refuses new
 * positions once the table is full. A std::set of tuples serves as the reference over many frames.
 */
#include "core_engine/scene/visual/nodes/light_position_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>

using Scene::LightPositionTable;

namespace {

TEST(LightPositionTable, FirstPositionWinsAndKeysCompareAsFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Vector3D first, second;
    bool second_inserted;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, false},
      {{0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f}, false},  // +0 and -0 are one place
      {{1, 2, 3}, {1, 2, std::nextafter(3.0f, 4.0f)}, true},
      {{nan, 0, 0}, {nan, 0, 0}, true},  // NaN equals nothing
      {{5, 5, 5}, {5, 5, -5}, true},
  };
  LightPositionTable table(16);
  for (const Case& c : cases) {
    // One table serves all cases, so an entry that survived clear() would spoil the next case's
    // size.
    table.clear();
    EXPECT_TRUE(table.insert(c.first));
    EXPECT_EQ(table.insert(c.second), c.second_inserted) << c.second.x;
    EXPECT_EQ(table.size(), c.second_inserted ? 2u : 1u);
  }
}

TEST(LightPositionTable, MatchesASetOverManyFramesAndStopsWhenFull) {
  LightPositionTable table(2000);
  for (int frame = 0; frame < 20; ++frame) {
    table.clear();
    std::set<std::tuple<float, float, float>> reference;
    // Coarse coordinates, so positions repeat within a frame.
    for (int i = 0; i < 3000 && reference.size() < 2000; ++i) {
      const Vector3D p(static_cast<float>((i * 7 + frame) % 31), static_cast<float>(i % 5),
                       static_cast<float>((i * 13) % 17));
      const bool fresh = reference.insert({p.x, p.y, p.z}).second;
      EXPECT_EQ(table.insert(p), fresh) << frame << " " << i;
      EXPECT_TRUE(table.contains(p));
    }
    EXPECT_EQ(table.size(), reference.size());
  }
  LightPositionTable small(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(small.insert(Vector3D(static_cast<float>(i), 0, 0)));
  // A full table answers false just as it does for a duplicate; contains() tells the two apart.
  EXPECT_FALSE(small.insert(Vector3D(9, 9, 9)));
  EXPECT_FALSE(small.contains(Vector3D(9, 9, 9)));
  small.clear();
  EXPECT_FALSE(small.contains(Vector3D(0, 0, 0)));
  EXPECT_TRUE(small.insert(Vector3D(9, 9, 9)));
}

}  // namespace
