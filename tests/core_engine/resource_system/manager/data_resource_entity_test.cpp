/*
 * Checks that a data resource entity keeps a record of its own, separate from the resource it was
 * initialised with. The fixture sets up a world with the entities that messages name as parent or
 * sender, and make sends a resource through the normal entity initialisation. The tests then
 * change, drop or replace the resource, or initialise again, and compare the record in packed form
 * with one built by hand. The last test reads records from two threads at once.
 */
#include "core_engine/resource_system/manager/data_resource_entity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace {

using resource_test::parsed_resource;
using resource_test::World;

// What the record holds for `resource`: copy_var_from of each key in key
// order, then "status" replaced.
std::vector<uint8_t> expected_record(const DynamicDataStruct& resource, const char* status) {
  DynamicDataStruct expected;
  for (const DynamicDataStruct::VarKey& key : resource.get_var_list())
    expected.copy_var_from(resource, key);
  // Drops whatever the resource itself stored under this name, such as "from the store", before
  // the entity's own status goes in.
  expected.delete_var("status");
  expected.set_str_var("status", status);
  std::vector<uint8_t> packed;
  expected.pack(packed);
  return packed;
}

// Gives the byte form of a whole record, so that one comparison covers its variables and the
// nested ones together.
std::vector<uint8_t> packed(const DynamicDataStruct& record) {
  std::vector<uint8_t> out;
  record.pack(out);
  return out;
}

class DataResourceEntityTest : public testing::Test {
 protected:
  void SetUp() override {
    world.manager->register_entity_type("resource_DATA",
                                        [] { return std::make_unique<DataResourceEntity>(); });
    world.add_recorder("owner", 0);
    world.add_recorder("resource_manager", 0);
  }

  // Initialises a resource entity with owner 0 as its parent and `resource` as its data. The
  // message and the resource are handed over and not deleted here. The cast gives null when the
  // entity is missing or of another type, which callers check before use.
  DataResourceEntity* make(int32_t id, Resource* resource) {
    auto* init = new Message;
    const std::vector<std::string> names{"owner"};
    const std::vector<int32_t> instances{0};
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    init->set_pointer_var("packed_data", resource);
    world.manager->initialize_entity("resource", id, "resource_DATA", init);
    return dynamic_cast<DataResourceEntity*>(world.manager->get_entity("resource", id));
  }

  World world;
};

}  // namespace

// Whatever happens to the resource after initialisation, the record holds
// the variables the resource had then; the resource shows its own changes.
TEST_F(DataResourceEntityTest, TheRecordHoldsTheVariablesTheResourceHadAtInitialisation) {
  // Each case acts after initialisation but before the test first reads the record, so a record
  // that merely looked at the current resource would show the change. resource_check is null where
  // the original resource is no longer the entity's.
  const struct {
    const char* what;
    std::function<void(World&, DataResourceEntity&)> after_init;
    // What the resource shows afterwards, given its packed form before.
    std::function<void(const Resource&, const std::vector<uint8_t>&)> resource_check;
  } cases[] = {
      {"nothing", [](World&, DataResourceEntity&) {},
       [](const Resource& r, const std::vector<uint8_t>& before) {
         EXPECT_EQ(packed(r), before);
         EXPECT_EQ(r.get_str_var("status"), "from the store");
       }},
      {"resource changed",
       [](World&, DataResourceEntity& data) {
         Resource* r = data.get_resource();
         r->set_int_var("colour", 99);
         r->delete_var("tint");
         r->set_int_var("added", 1);
         // Edited in place: a record that shared the nested struct would show depth 5, where the
         // check below wants 2.
         r->get_dynamic_data_struct_var("nested").set_int_var("depth", 5);
         r->mark_from_bytes();
       },
       [](const Resource& r, const std::vector<uint8_t>&) {
         EXPECT_EQ(r.get_int_var("colour"), 99);
         EXPECT_FALSE(r.is_var("tint"));
         EXPECT_EQ(r.get_dynamic_data_struct_var("nested").get_int_var("depth"), 5);
       }},
      {"resource released", [](World&, DataResourceEntity& data) { data.release_resource(); },
       nullptr},
      {"resource reloaded",
       [](World& world, DataResourceEntity& data) {
         auto* reloaded = new Message;
         auto* fresh = new Resource;
         fresh->set_id(data.get_resource_id());
         fresh->set_int_var("colour", 12);
         reloaded->set_pointer_var("packed_data", fresh);
         world.post("resource_reloaded", "resource", data.get_resource_id(), reloaded,
                    "resource_manager", 0);
         // The reload is a posted message, so frames have to run before the entity holds the fresh
         // resource. That one has colour 12 and no nested struct, yet the record must still match
         // the first resource.
         world.frames();
         EXPECT_EQ(data.get_resource(), fresh);
       },
       nullptr},
  };
  int32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The ids run from 101 to 104, so each case gets an entity of its own in the shared world.
    Resource* resource = parsed_resource(++id);
    const std::vector<uint8_t> resource_before = packed(*resource);
    // Worked out before the hand-over, because the case may change the resource or make the entity
    // let go of it.
    const std::vector<uint8_t> want = expected_record(*resource, "OK");
    DataResourceEntity* data = make(id, resource);
    ASSERT_NE(data, nullptr);
    world.frames();
    c.after_init(world, *data);
    EXPECT_EQ(packed(data->get_record()), want);
    EXPECT_TRUE(data->get_record().is_from_bytes());
    EXPECT_EQ(data->get_record().get_dynamic_data_struct_var("nested").get_int_var("depth"), 2);
    // Changes to the record stay out of the resource.
    data->get_record().get_dynamic_data_struct_var("nested").set_int_var("depth", 3);
    // Runs after the record's depth was set to 3: in the "nothing" case the resource must still
    // pack to the same bytes as before, and in the changed case it must still show its own 5.
    if (c.resource_check) c.resource_check(*data->get_resource(), resource_before);
  }
}

// Initialised again, the record takes the resource's variables over its
// own and the status of the latest call; without a resource it holds the
// status alone.
TEST_F(DataResourceEntityTest, InitialisingAgainCopiesOverTheRecord) {
  DataResourceEntity* data = make(120, parsed_resource(120));
  ASSERT_NE(data, nullptr);
  Resource* resource = data->get_resource();
  // A copy of the variables as first initialised; the resource itself is changed next.
  const DynamicDataStruct original(*resource);
  resource->set_int_var("colour", 8);
  resource->set_str_var("late", "x");
  resource->delete_var("tint");
  // The argument says that loading failed, which turns the status from "OK" into "ERROR"; the call
  // itself still returns true.
  EXPECT_TRUE(data->initialize_resource(true));
  DynamicDataStruct expected;
  for (const DynamicDataStruct* from : {static_cast<const DynamicDataStruct*>(&original),
                                        static_cast<const DynamicDataStruct*>(resource)}) {
    // The two passes repeat what the entity did: first the original variables, then the changed
    // ones on top. The result has colour 8 and the added "late".
    for (const DynamicDataStruct::VarKey& key : from->get_var_list())
      expected.copy_var_from(*from, key);
    expected.delete_var("status");
    expected.set_str_var("status", from == &original ? "OK" : "ERROR");
  }
  EXPECT_EQ(packed(data->get_record()), packed(expected));
  // Copying over never removes a variable, so "tint" survives in the record with its two values
  // although the resource has lost it.
  EXPECT_EQ(data->get_record().get_float_array_var("tint").size(), 2u);

  for (const bool failed : {false, true}) {
    DataResourceEntity bare;
    EXPECT_TRUE(bare.initialize_resource(failed));
    EXPECT_EQ(bare.get_record().get_var_count(), 1u);
    EXPECT_EQ(bare.get_record().get_str_var("status"), failed ? "ERROR" : "OK");
    EXPECT_FALSE(bare.get_record().is_from_bytes());
  }
  world.frames();
}

class DataResourceEntityThreads : public DataResourceEntityTest {};

// Records first read on two threads at once are built once, alike.
TEST_F(DataResourceEntityThreads, RecordsFirstReadOnTwoThreadsAtOnce) {
  constexpr int32_t kCount = 40;
  std::vector<DataResourceEntity*> entities;
  std::vector<uint8_t> want;
  for (int32_t id = 200; id < 200 + kCount; ++id) {
    Resource* resource = parsed_resource(id);
    // One expected record serves for all ids, since the variables of a parsed resource do not
    // depend on its id.
    if (want.empty()) want = expected_record(*resource, "OK");
    entities.push_back(make(id, resource));
    ASSERT_NE(entities.back(), nullptr);
  }
  world.frames();
  std::vector<std::vector<uint8_t>> seen_there(kCount);
  std::thread reader([&] {
    // Counts down from 39 to 0 while the main thread counts up from 0, so the two meet on the way.
    // Each thread fills its own vector, sized beforehand, so the results need no lock; the shared
    // part is get_record alone.
    for (int32_t i = kCount; i-- > 0;)
      seen_there[static_cast<size_t>(i)] = packed(entities[static_cast<size_t>(i)]->get_record());
  });
  std::vector<std::vector<uint8_t>> seen_here(kCount);
  for (int32_t i = 0; i < kCount; ++i)
    seen_here[static_cast<size_t>(i)] = packed(entities[static_cast<size_t>(i)]->get_record());
  // Joined before the comparison, which reads what the other thread wrote.
  reader.join();
  for (int32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(seen_here[static_cast<size_t>(i)], want) << i;
    EXPECT_EQ(seen_there[static_cast<size_t>(i)], want) << i;
  }
  world.frames();
}
