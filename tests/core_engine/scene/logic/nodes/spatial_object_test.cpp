/*
 * Checks the cell bookkeeping of a spatial object and the plain behaviour of the index base class.
 * A range sets how many slots an object needs, and its slot array is kept when a later range fits.
 * The index takes over its layer chooser, calls it back on installation and destroys it with
 * itself.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core_engine/scene/logic/nodes/layer_chooser.h"
#include "core_engine/scene/logic/nodes/spatial_index.h"
#include "core_engine/scene/logic/nodes/spatial_object.h"
#include "core_engine/scene/logic/nodes/volume_node.h"

namespace {

using Scene::SpatialObject;

TEST(SpatialObjectRange, SlotArrayGrowsToFitAndNeverShrinks) {
  SpatialObject o(nullptr, 0, AABB());
  EXPECT_EQ(o.capacity, 0u);
  EXPECT_EQ(o.slots, nullptr);

  o.set_range(0, 0, 1, 0);  // 2 cells
  // Two cells still get four slots; the next range needs 3 x 2 = 6, which is more, so the array
  // grows to six.
  EXPECT_EQ(o.capacity, 4u);
  o.set_range(0, 0, 2, 1);  // 6 cells
  EXPECT_EQ(o.capacity, 6u);
  const uint32_t* six = o.slots.get();
  for (uint32_t i = 0; i < 6; ++i) o.slots[i] = 100 + i;

  o.set_range(3, 3, 5, 3);  // 3 cells
  EXPECT_EQ(o.capacity, 6u);
  EXPECT_EQ(o.slots.get(), six);
  EXPECT_EQ(o.x0, 3);
  EXPECT_EQ(o.z1, 3);

  // An equal range changes nothing, entries included.
  o.set_range(3, 3, 5, 3);
  EXPECT_EQ(o.slots.get(), six);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(o.slots[i], 100 + i);
}

TEST(SpatialObjectRange, ReversedRangesCountTheirCells) {
  SpatialObject o(nullptr, 0, AABB());
  // The one is added before the sign is dropped, so 4 to 0 counts 3 columns and not 5.
  o.set_range(4, 0, 0, 1);  // |0 - 4 + 1| x 2 = 6
  EXPECT_EQ(o.capacity, 6u);
}

// The counters live in the test, so the number of deaths can still be read once the chooser is
// gone.
class CountingChooser : public Scene::LayerChooser {
 public:
  CountingChooser(int& installs, int& deaths) : installs_(installs), deaths_(deaths) {}
  ~CountingChooser() override { ++deaths_; }
  void installed(Scene::SpatialIndex& index) override {
    ++installs_;
    seen = &index;
  }
  float get_culling_distance(int32_t layer) override { return 100.0f * layer; }
  int32_t get_layer(Scene::VolumeNode*, const char*) override { return 1; }
  Scene::SpatialIndex* seen = nullptr;

 private:
  int& installs_;
  int& deaths_;
};

TEST(SpatialIndexBase, TheIndexOwnsItsLayerChooser) {
  int installs = 0, deaths = 0;
  {
    Scene::SpatialIndex index;
    EXPECT_TRUE(index.get_locking());
    EXPECT_EQ(index.get_object_count(), 0u);
    auto chooser = std::make_unique<CountingChooser>(installs, deaths);
    // The raw pointer stays usable after the move because the index keeps the chooser alive until
    // the inner scope ends.
    CountingChooser* raw = chooser.get();
    index.set_layer_chooser(std::move(chooser));
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(raw->seen, &index);
    EXPECT_EQ(index.get_layer_chooser(), raw);
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(deaths, 1);
}

TEST(SpatialIndexBase, SwitchesAndTheEmptyBase) {
  Scene::SpatialIndex index;
  index.set_locking(false);
  index.set_append(true);
  EXPECT_FALSE(index.get_locking());
  EXPECT_TRUE(index.get_append());
  EXPECT_TRUE(index.query_box(AABB(), 0, false).empty());
  EXPECT_EQ(index.get_layer_count(), 0u);
}

}  // namespace
