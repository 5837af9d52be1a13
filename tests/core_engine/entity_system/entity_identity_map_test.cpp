#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_identity_map.h"
#include "core_engine/entity_system/entity_record.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

namespace {

CountedPtr<EntityRecord> new_record(Entity* entity) {
  return CountedPtr<EntityRecord>::adopt(std::make_unique<EntityRecord>(entity).release());
}

// Compares every object's answer with what a plain map holds.
void expect_same(const EntityIdentityMap& map,
                 const std::unordered_map<const Entity*, CountedPtr<EntityRecord>>& expected,
                 const std::vector<std::unique_ptr<Entity>>& objects) {
  EXPECT_EQ(map.size(), expected.size());
  for (const auto& object : objects) {
    auto found = expected.find(object.get());
    EXPECT_EQ(map.find(object.get()), found == expected.end() ? nullptr : found->second.get());
  }
}

}  // namespace

// Random rounds of stores, replacements and removals over objects that lie
// side by side, as entities made one after another do: removals close the
// gaps in runs that wrap round the table's end and that other runs joined.
TEST(EntityIdentityMap, AnswersAsAPlainMapThroughGrowthAndRemovals) {
  std::vector<std::unique_ptr<Entity>> objects;
  for (int i = 0; i < 700; ++i) objects.push_back(std::make_unique<Entity>());
  EntityIdentityMap map;
  std::unordered_map<const Entity*, CountedPtr<EntityRecord>> expected;
  std::mt19937 random(7);
  struct Round {
    int stores;
    int removals;
  };
  const Round rounds[] = {{40, 10}, {600, 300}, {200, 500}, {700, 0}, {0, 700}, {300, 100}};
  for (const Round& round : rounds) {
    for (int i = 0; i < round.stores; ++i) {
      Entity* object = objects[random() % objects.size()].get();
      CountedPtr<EntityRecord> record = new_record(object);
      map.set(object, record);
      expected[object] = record;
    }
    for (int i = 0; i < round.removals; ++i) {
      Entity* object = objects[random() % objects.size()].get();
      auto found = expected.find(object);
      if (found == expected.end()) {
        EXPECT_FALSE(map.erase(object, nullptr));
        continue;
      }
      // Another record than the stored one leaves the entry alone.
      const CountedPtr<EntityRecord> other = new_record(object);
      EXPECT_FALSE(map.erase(object, other.get()));
      EXPECT_TRUE(map.erase(object, found->second.get()));
      expected.erase(found);
    }
    expect_same(map, expected, objects);
  }
  EXPECT_EQ(map.find(nullptr), nullptr);
  map.clear();
  expected.clear();
  expect_same(map, expected, objects);
}

TEST(EntityIdentityMap, HoldsOneReferenceToEachStoredRecord) {
  Entity object;
  CountedPtr<EntityRecord> first = new_record(&object);
  CountedPtr<EntityRecord> second = new_record(&object);
  {
    EntityIdentityMap map;
    map.set(&object, first);
    EXPECT_EQ(first->get_ref_count(), 2);
    // Replacing lets go of the earlier record.
    map.set(&object, second);
    EXPECT_EQ(first->get_ref_count(), 1);
    EXPECT_EQ(second->get_ref_count(), 2);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.erase(&object, second.get()));
    EXPECT_EQ(second->get_ref_count(), 1);
    map.set(&object, second);
  }
  // And so does the map's end.
  EXPECT_EQ(second->get_ref_count(), 1);
}
