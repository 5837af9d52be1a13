#include "core_engine/misc/utilities/constant_id_list.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"

namespace {

struct Item : IManagedObject {
  explicit Item(int v) : value(v) {}
  int value;
};

CountedPtr<Item> item(int v) {
  return CountedPtr<Item>::adopt(new Item(v));  // NOLINT: adopted at once
}

using Ids = ConstantIDList<Item>;

// A step of a scenario: what to do, with which earlier id, and what to see.
struct Step {
  enum Op { ADD, GET, SET, REMOVE } op;
  // Index into the ids handed out so far (GET, SET, REMOVE).
  int id_index;
  // ADD: the expected slot and generation. GET: the expected value, or -1
  // for null. REMOVE: 1 when it succeeds.
  int expect_a;
  int expect_b;
  // The log line expected, or empty for none.
  std::string log;
};

struct Scenario {
  const char* name;
  int prefill;  // objects added first, values 1000 + i; later ones count on
  std::vector<Step> steps;
};

TEST(ConstantIDList, Scenarios) {
  const Scenario scenarios[] = {
      {"first id is 0", 0, {{Step::ADD, 0, 0, 0, ""}, {Step::GET, 0, 0, 0, ""}}},
      // Ids 0 to 126 use generations 0 to 126; the 128th object gets
      // generation 0 again, in a new slot.
      {"generation cycles after 127", 127, {{Step::ADD, 0, 127, 0, ""}}},
      {"removed id is reused with a new generation",
       3,
       {{Step::REMOVE, 1, 1, 0, ""},
        {Step::ADD, 0, 1, 3, ""},
        {Step::GET, 1, -1, 0, "Request for unexisting ID 16777217"},
        {Step::GET, 3, 3, 0, ""},
        {Step::SET, 1, 0, 0, "Request to set invalid ID 16777217"},
        {Step::GET, 3, 3, 0, ""},
        {Step::REMOVE, 1, 0, 0, ""}}},
      {"the removed first id",
       1,
       {{Step::REMOVE, 0, 1, 0, ""},
        {Step::GET, 0, -1, 0, "Request for unexisting ID 0"},
        {Step::SET, 0, 0, 0, "Request to set invalid ID 0"}}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    RecordingLogger logger;
    Ids list;
    std::vector<uint32_t> ids;
    for (int i = 0; i < sc.prefill; ++i) ids.push_back(list.add(item(1000 + i)));
    int next_value = sc.prefill;
    for (const Step& st : sc.steps) {
      switch (st.op) {
        case Step::ADD: {
          const uint32_t id = list.add(item(next_value++));
          EXPECT_EQ(Ids::index_of(id), static_cast<uint32_t>(st.expect_a));
          EXPECT_EQ(Ids::generation_of(id), st.expect_b);
          ids.push_back(id);
          break;
        }
        case Step::GET: {
          CountedPtr<Item> got = list.get(ids[st.id_index]);
          if (st.expect_a < 0) {
            EXPECT_FALSE(got);
          } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(got->value, st.expect_a);
          }
          break;
        }
        case Step::SET: {
          const int32_t before = list.count();
          list.set(ids[st.id_index], item(-5));
          EXPECT_EQ(list.count(), before);
          break;
        }
        case Step::REMOVE:
          EXPECT_EQ(list.remove(ids[st.id_index]), st.expect_a == 1);
          break;
      }
      auto calls = logger.take();
      if (st.log.empty()) {
        EXPECT_TRUE(calls.empty());
      } else {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].message, st.log);
        EXPECT_EQ(calls[0].module, "Constant ID List");
        EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
      }
    }
  }
}

TEST(ConstantIDList, HoldsOneReferencePerStoredObject) {
  RecordingLogger logger;
  CountedPtr<Item> a = item(1), b = item(2);
  Ids list;
  const uint32_t id = list.add(a);
  EXPECT_EQ(a->ref_count, 2);
  EXPECT_EQ(list.count(), 1);
  list.set(id, b);
  EXPECT_EQ(a->ref_count, 1);
  EXPECT_EQ(b->ref_count, 2);
  EXPECT_EQ(list.get(id)->value, 2);
  // A stale id does not reach the object now in its slot.
  EXPECT_TRUE(list.remove(id));
  EXPECT_EQ(b->ref_count, 1);
  EXPECT_EQ(list.count(), 0);
  const uint32_t again = list.add(a);
  EXPECT_NE(again, id);
  list.set(id, b);
  EXPECT_EQ(list.get(again)->value, 1);
  EXPECT_EQ(b->ref_count, 1);
  EXPECT_EQ(list.find(id), nullptr);
  EXPECT_EQ(list.find(again), a.get());
}

TEST(ConstantIDList, ForEachVisitsLiveSlotsAndClearStartsIdsAfresh) {
  RecordingLogger logger;
  CountedPtr<Item> a = item(1), b = item(2), c = item(3);
  Ids list;
  const uint32_t first = list.add(a);
  const uint32_t second = list.add(b);
  list.add(c);
  list.remove(second);
  std::vector<std::pair<uint32_t, int>> seen;
  list.for_each(
      [&](uint32_t id, const CountedPtr<Item>& object) { seen.emplace_back(id, object->value); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(first, 1));
  EXPECT_EQ(seen[1].second, 3);

  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(a->ref_count, 1);
  EXPECT_EQ(c->ref_count, 1);
  EXPECT_EQ(list.find(first), nullptr);
  // The first id after a clear is the first id of a new table.
  EXPECT_EQ(list.add(b), Ids().add(a));
}

}  // namespace
