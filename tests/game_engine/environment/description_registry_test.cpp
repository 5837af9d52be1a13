/*
 * Tests how named descriptions are stored and shared, and how registries and world components
 * receive updates from the central timer. A manual clock drives the timer, so each frame() is an
 * exact step in time and updates can be counted. Small subclasses record their updates or their
 * destruction. Registries and components connect to the timer when constructed, without being
 * handed it, so the fixture's timer has to exist before they do.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/environment/description_registry.h"
#include "game_engine/environment/i_component.h"
#include "game_engine/environment/world_component.h"

namespace {

// Adds nothing to the interface; it only gives the tests an object whose ref_count they can watch.
class CountedDescription : public IDescription {};

// Keeps the elapsed values its updates were given.
class RecordingRegistry : public DescriptionRegistry {
 public:
  // Only records the value and does not call the base class, so the tests see just the timer's
  // behaviour.
  void update(float elapsed) override { updates.push_back(elapsed); }
  std::vector<float> updates;
};

// A component that counts its own destruction.
class CountingComponent : public IComponent {
 public:
  // The counter is kept by reference and written in the destructor, so it must outlive the
  // component.
  explicit CountingComponent(int& destroyed_count)
      : IComponent("Atmosphere"), destroyed(destroyed_count) {}
  ~CountingComponent() override { ++destroyed; }
  int& destroyed;
};

// A world component that counts its updates; its own body stays empty.
class CountingWorld : public WorldComponent {
 public:
  CountingWorld() = default;
  explicit CountingWorld(const std::string& name) : WorldComponent(name) {}
  void update(float elapsed) override {
    ++updates;
    // The base update still runs, so counting does not replace the component's own behaviour.
    WorldComponent::update(elapsed);
  }
  int updates = 0;
};

class DescriptionRegistryTest : public ::testing::Test {
 protected:
  // One frame of `ms` milliseconds.
  void frame(int64_t ms = 16) {
    // The clock moves before the timer is updated, so that update already sees the new time.
    clock.advance_milliseconds(ms);
    timer.update();
  }
  void frames(int count, int64_t ms = 16) {
    for (int i = 0; i < count; ++i) frame(ms);
  }

  // Declared before the timer, so it is constructed first and destroyed last.
  ManualClock clock;
  CentralTimer timer{""};
};

TEST_F(DescriptionRegistryTest, UnknownNameAnswersEmptyAndAddsNothing) {
  DescriptionRegistry registry;
  EXPECT_FALSE(registry.get_description("sky"));
  // The count shows that the lookup did not insert an empty entry under the unknown name.
  EXPECT_EQ(registry.get_description_count(), 0u);
}

TEST_F(DescriptionRegistryTest, SecondDescriptionReplacesTheFirstAndReleasesIt) {
  auto first = CountedPtr<CountedDescription>::adopt(new CountedDescription());
  auto second = CountedPtr<CountedDescription>::adopt(new CountedDescription());
  {
    DescriptionRegistry registry;
    registry.add_description("weather", CountedPtr<IDescription>(first.get()));
    // One reference is held by the test and one by the registry; the temporary pointer passed in
    // has already released its own.
    EXPECT_EQ(first->ref_count, 2);
    registry.add_description("weather", CountedPtr<IDescription>(second.get()));
    EXPECT_EQ(first->ref_count, 1);
    EXPECT_EQ(second->ref_count, 2);
    EXPECT_EQ(registry.get_description_count(), 1u);

    CountedPtr<IDescription> got = registry.get_description("weather");
    EXPECT_EQ(got.get(), second.get());
    // The returned pointer adds a third reference. Both it and the registry's end with this block,
    // which brings the count back to 1.
    EXPECT_EQ(second->ref_count, 3);
  }
  // The registry's own reference goes with it.
  EXPECT_EQ(second->ref_count, 1);
}

TEST_F(DescriptionRegistryTest, TicksEveryFrameFromConstruction) {
  RecordingRegistry registry;
  // Steps of 100 milliseconds keep running totals and single frame times clearly apart: 0.1, 0.2,
  // 0.3 against 0.1 three times.
  frames(3, 100);
  ASSERT_EQ(registry.updates.size(), 3u);
  // Seconds since construction, not the time of one frame.
  EXPECT_FLOAT_EQ(registry.updates[0], 0.1f);
  EXPECT_FLOAT_EQ(registry.updates[1], 0.2f);
  EXPECT_FLOAT_EQ(registry.updates[2], 0.3f);
}

TEST_F(DescriptionRegistryTest, IntervalZeroStopsAndFiveResumesEveryFifthFrame) {
  RecordingRegistry registry;
  frame();
  ASSERT_EQ(registry.updates.size(), 1u);
  registry.set_update_interval(0);
  frames(10);
  EXPECT_EQ(registry.updates.size(), 1u);

  // Counting starts when the interval is set, so the first update comes on the fifth frame after
  // this call and not on the first.
  registry.set_update_interval(5);
  std::vector<int> fired_at;
  for (int i = 1; i <= 15; ++i) {
    // Comparing the size before and after a frame tells in which frame an update arrived.
    const size_t before = registry.updates.size();
    frame();
    if (registry.updates.size() != before) fired_at.push_back(i);
  }
  EXPECT_EQ(fired_at, (std::vector<int>{5, 10, 15}));
}

TEST_F(DescriptionRegistryTest, NamedWorldComponentNeverTicksUnnamedOneEveryFrame) {
  CountingWorld unnamed;
  // Giving a name is what keeps this component off the timer; the unnamed one is ticked from
  // construction.
  CountingWorld named("Environment");
  EXPECT_EQ(named.get_name(), "Environment");
  EXPECT_EQ(unnamed.get_name(), "");
  frames(4);
  EXPECT_EQ(unnamed.updates, 4);
  EXPECT_EQ(named.updates, 0);

  unnamed.stop_updates();
  frames(2);
  EXPECT_EQ(unnamed.updates, 4);
}

TEST_F(DescriptionRegistryTest, WorldComponentTakesDescriptionsByValue) {
  auto sky = CountedPtr<CountedDescription>::adopt(new CountedDescription());
  WorldComponent world("Environment");
  // The temporary pointer holds a reference of its own for the length of this statement.
  world.add_description("sky", CountedPtr<IDescription>(sky.get()));
  // Ours and the registry's: the passed reference is gone.
  EXPECT_EQ(sky->ref_count, 2);
  EXPECT_EQ(world.get_description("sky").get(), sky.get());
}

TEST_F(DescriptionRegistryTest, DestroyingTheWorldComponentDestroysItsAtmosphereOnly) {
  EntitySystem system;
  EntityManager* manager = system.get_entity_manager();
  // The type has to be registered before an entity of it can be initialized below, where 0 means
  // success.
  manager->register_entity_type("terrain_manager", [] { return std::make_unique<Entity>(); });
  ASSERT_EQ(manager->initialize_entity("terrain_manager", 0, "terrain_manager", nullptr), 0);
  Entity* terrain = manager->get_entity("terrain_manager", 0);
  ASSERT_NE(terrain, nullptr);

  int destroyed = 0;
  auto world = std::make_unique<WorldComponent>("Environment");
  // The terrain manager is passed as a plain pointer and stays owned by the entity manager, while
  // the atmosphere is moved in and owned by the world component.
  world->set_terrain_manager(terrain);
  world->set_atmosphere(std::make_unique<CountingComponent>(destroyed));
  EXPECT_EQ(world->get_atmosphere()->get_name(), "Atmosphere");
  EXPECT_EQ(world->get_terrain_manager(), terrain);
  world.reset();
  EXPECT_EQ(destroyed, 1);
  // The entity manager still returns the same entity, so destroying the world component did not
  // remove it.
  EXPECT_EQ(manager->get_entity("terrain_manager", 0), terrain);
}

}  // namespace
