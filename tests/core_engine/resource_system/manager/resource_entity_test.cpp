/*
 * Runs resource entities inside a test World and checks what they tell the entities around them. A
 * test creates a resource through the world's entity manager with an init message that lists its
 * parents, then posts dependency answers, parent changes or reloads to it. Recorders take the
 * places of parents, dependencies and resource_manager:0, so most checks count or read the
 * messages they received. Posted messages are handled while world.frames() runs, so the checks
 * follow such a call. The entity factory copies the fixture's recipe, which therefore has to be
 * set before the entity is created.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/packed_resource_attachment.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace {

using resource_test::Recorder;
using resource_test::World;

// What the next test resource asks for and how its initialisation ends.
struct Recipe {
  // Handed to request_dependences unfiltered, so a test may put 0, negative ids and repeats here
  // to see them dropped.
  std::vector<int32_t> dependencies;
  // With false the parents hear resource_load_failed in place of resource_loaded, though the
  // entity still counts as loaded.
  bool init_result = true;
  // With true a parent that joins a loaded resource is not answered at once: the entity first asks
  // the resource manager for a reload.
  bool needs_reload = false;
};

// A resource type through the hooks' other names: unpack_resource asks for
// the recipe's dependencies, initialise records its argument.
class TestResource : public ResourceEntity {
 public:
  // The entity keeps its own recipe, so changing the fixture's recipe later affects only resources
  // created after that.
  explicit TestResource(Recipe recipe) : recipe_(std::move(recipe)) {}

  void unpack_resource() override { request_dependences(recipe_.dependencies); }
  // The argument is true when a dependency has failed. The call is recorded before the result is
  // returned, so failed initialisations are counted too.
  bool initialise(bool with_errors) override {
    init_calls.push_back(with_errors);
    return recipe_.init_result;
  }
  void make_dummy() override { made_dummy = true; }
  bool needs_reload() override { return recipe_.needs_reload; }
  void on_resource_reloaded() override { ++reloads; }

  // One element per initialise call, holding its argument: the size tells how often the completion
  // check ran, and an empty vector that the resource is still waiting.
  std::vector<bool> init_calls;
  bool made_dummy = false;
  int reloads = 0;

 private:
  Recipe recipe_;
};

// One parent as the init message describes it. The request number travels as that parent's
// metadata and must come back on the notice sent to it, which shows that notices are not mixed up
// between parents.
struct ParentEntry {
  const char* name;
  int32_t instance;
  int32_t request;
};

// Shared setup and message builders. The builders post under the sender address the entity would
// see in use, since some handlers fall back on the sender when a message has no variables.
class ResourceEntityTest : public testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures the fixture and reads the recipe at each creation, not at registration,
    // so one registration serves differently behaving resources.
    world.manager->register_entity_type("resource_TEST",
                                        [this] { return std::make_unique<TestResource>(recipe); });
    world.manager->register_entity_type("resource_DATA",
                                        [] { return std::make_unique<DataResourceEntity>(); });
    // The entities address their requests to resource_manager:0, so this recorder sees load
    // requests, reload requests and the word that a parent has left.
    resource_manager = world.add_recorder("resource_manager", 0);
  }

  // Builds the three parallel arrays of an init message: index i in names, instances and metadata
  // describes the same parent, so they must grow together. A dummy gets a flag and no packed_data
  // at all.
  static Message* init_message(int32_t id, const std::vector<ParentEntry>& parents,
                               bool dummy = false) {
    auto* init = new Message;
    std::vector<std::string> names;
    std::vector<int32_t> instances;
    std::vector<DynamicDataStruct> metadata;
    for (const ParentEntry& p : parents) {
      names.emplace_back(p.name);
      instances.push_back(p.instance);
      DynamicDataStruct m;
      m.set_int_var("request", p.request);
      metadata.push_back(m);
    }
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    init->set_dynamic_data_struct_array_var("metadata_list", &metadata);
    if (dummy) {
      init->set_int_var("dummy_resource", 1);
    } else {
      // The message variable holds only a plain pointer and does not free the resource. A test
      // that swaps in another resource has to delete this one first.
      auto* resource = new Resource;
      resource->set_id(id);
      resource->set_name("TEST");
      resource->set_version(3);
      resource->set_description("stone wall");
      // An extra variable with no meaning to the entity, read back later to show that a data
      // resource copies what it was given.
      resource->set_int_var("colour", 7);
      init->set_pointer_var("packed_data", resource);
    }
    return init;
  }

  TestResource* make(int32_t id, const std::vector<ParentEntry>& parents, Recipe with = {},
                     const char* type = "resource_TEST") {
    // Must come before initialize_entity, because the factory copies the recipe during that call.
    recipe = std::move(with);
    world.manager->initialize_entity("resource", id, type, init_message(id, parents));
    // The cast gives null when the entity is missing or is not a TestResource, so a caller that
    // creates another type cannot use the result.
    return dynamic_cast<TestResource*>(world.manager->get_entity("resource", id));
  }

  // An answer from dependency `from` to resource `to`.
  void answer(const char* type, int32_t from, int32_t to, bool from_network = false) {
    auto* msg = new Message;
    msg->set_int_var("resource_id", from);
    // Any entity pointer will do as the dependency's. The recorder's is at hand, and a test checks
    // that this very pointer ends up in the dependency's entry.
    msg->set_pointer_var("resource_ptr", resource_manager);
    msg->set_from_network(from_network);
    world.post(type, "resource", to, msg, "resource", from);
  }

  // Posts a parent change with the parent itself as sender. Without keys the message carries no
  // name or instance, and the resource has to identify the parent by its sender.
  void parent_message(const char* type, int32_t to, const char* name, int32_t instance,
                      bool with_keys, bool from_network = false) {
    auto* msg = new Message;
    if (with_keys) {
      msg->set_str_var("name", name);
      msg->set_int_var("instance", instance);
    }
    // Differs from the request numbers the tests give at creation, so a notice carrying 99 can
    // only answer a parent that joined this way.
    msg->metadata.set_int_var("request", 99);
    msg->set_from_network(from_network);
    world.post(type, "resource", to, msg, name, instance);
  }

  World world;
  Recipe recipe;
  Recorder* resource_manager = nullptr;
};

}  // namespace

// Follows one resource from creation to deletion with two dependencies, one that fails at once and
// one that answers late. The parents must hear nothing until the second has answered, and then
// exactly once each.
TEST_F(ResourceEntityTest, ParentsHearOnceAfterEveryDependencyAnswered) {
  Recorder* first = world.add_recorder("texture_manager", 1);
  Recorder* second = world.add_recorder("mesh_manager", 2);
  Recorder* joiner = world.add_recorder("late", 3);
  // The dependencies are only recorders at the addresses resource:20 and resource:21, enough to
  // catch the resource_unparent messages sent when resource 10 is deleted.
  Recorder* dep_b = world.add_recorder("resource", 20);
  Recorder* dep_c = world.add_recorder("resource", 21);
  // The manager answers for B at once, as it does for a resource that no
  // store holds; C's answer comes later.
  resource_manager->answer = [](Recorder& self, const Message& msg) {
    // The hook also sees the other messages sent to the manager, and only a load request carries
    // the id list read below.
    if (std::string(msg.get_type()) != "request_resource_load") return;
    for (int32_t id : msg.get_int_array_var("id_list")) {
      // Leaves 21 unanswered, which holds the resource in its waiting state for the checks that
      // follow.
      if (id != 20) continue;
      auto* failed = new Message;
      failed->set_int_var("resource_id", id);
      failed->set_str_var("reason", "not found");
      self.send_message("resource_load_failed", msg.sender.name, msg.sender.instance, failed,
                        "resource", id);
    }
  };
  TestResource* a =
      make(10, {{"texture_manager", 1, 11}, {"mesh_manager", 2, 22}}, {{20, 0, 21, -1, 20}, true});
  ASSERT_NE(a, nullptr);
  int destroyed = -1;
  a->destroyed_signal().connect([&](int32_t id) { destroyed = id; });
  world.frames();

  // One request, without 0, -1 or the repeat.
  ASSERT_EQ(resource_manager->count("request_resource_load"), 1u);
  EXPECT_EQ(resource_manager->of_type("request_resource_load")[0].get_int_array_var("id_list"),
            (std::vector<int32_t>{20, 21}));
  EXPECT_EQ(a->get_type(), "TEST");
  EXPECT_EQ(a->get_version(), 3u);
  EXPECT_EQ(a->get_description(), "stone wall");

  // The state between the two answers: 20 has failed and 21 is still asked for. A failure alone
  // must not complete the load, so initialise has not run and no parent has been told.
  EXPECT_EQ(a->get_dependencies().at(20).state, ResourceEntity::DEPENDENCY_FAILED);
  EXPECT_EQ(a->get_dependencies().at(21).state, ResourceEntity::DEPENDENCY_ASKED);
  EXPECT_TRUE(a->init_calls.empty());
  EXPECT_EQ(first->count("resource_loaded") + second->count("resource_loaded"), 0u);

  answer("resource_loaded", 21, 10);
  // The last open answer completes the load. Initialise gets true because 20 failed, but it
  // returns true itself, so both parents hear resource_loaded and not a failure.
  world.frames();
  EXPECT_EQ(a->get_dependencies().at(21).entity, resource_manager);
  EXPECT_EQ(a->init_calls, std::vector<bool>{true});
  for (auto [parent, request] : {std::pair{first, 11}, std::pair{second, 22}}) {
    ASSERT_EQ(parent->count("resource_loaded"), 1u);
    const Message told = parent->of_type("resource_loaded")[0];
    EXPECT_EQ(told.metadata.get_int_var("request"), request);
    EXPECT_EQ(told.get_int_var("resource_id"), 10);
    EXPECT_EQ(told.get_str_var("resource_name"), "TEST");
    EXPECT_EQ(told.get_str_var("resource_description"), "stone wall");
    EXPECT_EQ(told.get_pointer_var("resource_ptr"), a);
  }

  // A repeated answer runs the check again but tells nobody twice.
  answer("resource_loaded", 21, 10);
  world.frames();
  EXPECT_EQ(a->init_calls.size(), 2u);
  EXPECT_EQ(first->count("resource_loaded"), 1u);
  EXPECT_EQ(second->count("resource_loaded"), 1u);

  // A dependency failed: parents that join now hear the failure.
  parent_message("resource_add_parent", 10, "late", 3, true);
  // Adding the same parent again is not merged: each add makes an entry and gets its own answer.
  // Two parents from creation plus these two give the count of 4 below.
  parent_message("resource_add_parent", 10, "late", 3, true);
  world.frames();
  EXPECT_EQ(joiner->count("resource_load_failed"), 2u);
  EXPECT_EQ(joiner->of_type("resource_load_failed")[0].metadata.get_int_var("request"), 99);
  EXPECT_EQ(a->get_parent_count(), 4u);
  // Sent without keys, so the sender late:3 decides which parent leaves. Only one of its two
  // entries goes, 4 becomes 3, and late:3 is still found in the list afterwards.
  parent_message("resource_unparent", 10, "late", 3, false);
  world.frames();
  EXPECT_EQ(a->get_parent_count(), 3u);
  EXPECT_EQ(resource_manager->count("resource_unparented"), 1u);
  std::vector<std::string> parents;
  for (size_t i = 0; i < a->get_parent_count(); ++i)
    parents.push_back(a->get_parent(i).to_string());
  EXPECT_NE(std::find(parents.begin(), parents.end(), "late:3"), parents.end());

  // Deletion lets go of both dependencies.
  world.manager->kill_entity("resource", 10);
  world.frames();
  EXPECT_EQ(destroyed, 10);
  // Id 20 stood twice in the recipe but was taken as one dependency, so it is let go of once.
  EXPECT_EQ(dep_b->count("resource_unparent"), 1u);
  EXPECT_EQ(dep_c->count("resource_unparent"), 1u);
}

TEST_F(ResourceEntityTest, ParentKeysOrderByNameHashPlusInstance) {
  struct Case {
    EntityInfo parent;
    uint64_t key;
  };
  // The key starts at 0 and for each byte becomes key * 33 + byte; the instance is added last. For
  // "ab" with -1 that is 97 * 33 = 3201, plus 98 is 3299, minus 1 is 3298. A byte of 0xFF counts
  // as -1, which as an unsigned 64-bit number is the largest value, and adding 2 wraps it round to
  // 1.
  const Case cases[] = {
      {{"", 0}, 0},
      {{"a", 1}, 98},
      {{"ab", -1}, 97 * 33 + 98 - 1},
      // Bytes above 127 count as negative; the sum wraps.
      {{"\xFF", 0}, UINT64_MAX},
      {{"\xFF", 2}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ResourceEntity::parent_key(c.parent), c.key);

  // "b":0 (98) before "a":5 (102), and "\xFF":0 (the largest key) last.
  Recorder* b = world.add_recorder("b", 0);
  world.add_recorder("a", 5);
  // The parents are given in the reverse of their key order, so a list that merely kept arrival
  // order would fail. Nobody is at "\xFF":0, yet that parent stays listed after its notice could
  // not be delivered.
  TestResource* r = make(12, {{"\xFF", 0, 1}, {"a", 5, 2}, {"b", 0, 3}});
  world.frames();
  ASSERT_EQ(r->get_parent_count(), 3u);
  EXPECT_EQ(r->get_parent(0), EntityInfo("b", 0));
  EXPECT_EQ(r->get_parent(1), EntityInfo("a", 5));
  EXPECT_EQ(r->get_parent(2), EntityInfo("\xFF", 0));
  // An index equal to the count gives an empty EntityInfo and does not read past the end. The
  // threaded test below relies on this.
  EXPECT_EQ(r->get_parent(3), EntityInfo());
  EXPECT_EQ(b->count("resource_loaded"), 1u);
}

// Parents stay in key order, equal keys in arrival order, however they join
// and leave: the first one, a later one with an equal key, the one that
// joined an empty set leaving before or after the others.
TEST_F(ResourceEntityTest, ParentsKeepKeyThenArrivalOrderAsTheyJoinAndLeave) {
  // One change to the parent set; the whole list is compared with a model after each of them.
  struct Step {
    bool join;
    const char* name;
    int32_t instance;
  };
  // "a":1, "b":0 and "":98 share the key 98; "m":0 is 109, "\xFF":0 the largest.
  const Step steps[] = {
      {true, "b", 0},  {true, "\xFF", 0}, {false, "m", 0},    {true, "m", 0},
      {true, "a", 1},  {false, "b", 0},   {false, "\xFF", 0}, {false, "a", 1},
      {false, "m", 0}, {true, "a", 1},    {true, "b", 0},     {true, "", 98},
      {true, "a", 1},  {false, "a", 1},   {true, "m", 0},     {false, "", 98},
  };
  TestResource* r = make(14, {{"m", 0, 1}});
  world.frames();
  // The model: a multimap sorts by key and puts a new element after those with an equal key, which
  // is exactly the order asked of the entity. It starts with the parent given at creation.
  std::multimap<uint64_t, std::string> expected{{ResourceEntity::parent_key({"m", 0}), "m:0"}};
  for (const Step& step : steps) {
    const EntityInfo parent(step.name, step.instance);
    SCOPED_TRACE(std::string(step.join ? "join " : "leave ") + parent.to_string());
    parent_message(step.join ? "resource_add_parent" : "resource_unparent", 14, step.name,
                   step.instance, true);
    world.frames();
    if (step.join) {
      expected.emplace(ResourceEntity::parent_key(parent), parent.to_string());
    } else {
      auto range = expected.equal_range(ResourceEntity::parent_key(parent));
      // Takes the oldest entry of that parent within the equal keys. This matters when "a":1 is in
      // twice: from a:1, b:0, :98, a:1 the first one leaves, giving b:0, :98, a:1. Removing the
      // later one would give a different list.
      auto it = std::find_if(range.first, range.second,
                             [&](const auto& entry) { return entry.second == parent.to_string(); });
      // Stops on a step that removes a parent the model does not hold, since erasing the end of
      // the range would be undefined or hit another parent.
      ASSERT_NE(it, range.second);
      expected.erase(it);
    }
    std::vector<std::string> want;
    for (const auto& entry : expected) want.push_back(entry.second);
    std::vector<std::string> got;
    for (size_t i = 0; i < r->get_parent_count(); ++i) got.push_back(r->get_parent(i).to_string());
    EXPECT_EQ(got, want);
    // The set becomes empty after the ninth step, the second time "m":0 leaves, and is filled
    // again by the next one, so both answers of has_parents are checked.
    EXPECT_EQ(r->has_parents(), !want.empty());
  }
  // Seven of the steps are leaves, and the manager hears of each, including the one that empties
  // the set.
  EXPECT_EQ(resource_manager->count("resource_unparented"), 7u);
}

// Compares what the parent from creation hears with what a parent joining afterwards hears. The
// two differ in one case: a failed dependency with a successful initialise gives loaded to the
// first and failed to the joiner.
TEST_F(ResourceEntityTest, LaterParentsHearHowTheLoadEnded) {
  struct Case {
    const char* what;
    bool dependency_fails;
    bool init_result;
    const char* at_completion;
    const char* for_joiner;
  };
  const Case cases[] = {
      {"all well", false, true, "resource_loaded", "resource_loaded"},
      {"initialisation failed", false, false, "resource_load_failed", "resource_load_failed"},
      {"a dependency failed", true, true, "resource_loaded", "resource_load_failed"},
  };
  int32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own resource id and parent names built from it, so the counts of one case
    // cannot contain messages of another.
    ++id;
    const std::string first_name = "first_" + std::to_string(id);
    const std::string joiner_name = "joiner_" + std::to_string(id);
    Recorder* first = world.add_recorder(first_name.c_str(), 0);
    Recorder* joiner = world.add_recorder(joiner_name.c_str(), 0);
    Recipe with{{}, c.init_result};
    // The offset keeps the dependency's id apart from the resources created here: case three is
    // resource 103 and depends on 1103.
    if (c.dependency_fails) with.dependencies = {id + 1000};
    TestResource* r = make(id, {{first_name.c_str(), 0, 1}}, with);
    world.frames();
    if (c.dependency_fails) {
      answer("resource_load_failed", id + 1000, id);
      world.frames();
    }
    // True in all three cases, also when initialise returned false: is_loaded says that loading
    // has ended, not that it went well.
    ASSERT_TRUE(r->is_loaded());
    EXPECT_EQ(first->count(c.at_completion), 1u);
    // The total rules out a second notice of the other kind, which the count of one type alone
    // would miss.
    EXPECT_EQ(first->received.size(), 1u);
    parent_message("resource_add_parent", id, joiner_name.c_str(), 0, true);
    world.frames();
    EXPECT_EQ(joiner->count(c.for_joiner), 1u);
    EXPECT_EQ(joiner->received.size(), 1u);
  }
}

TEST_F(ResourceEntityTest, DummyAndDataResourcesCompleteAtCreation) {
  Recorder* parent = world.add_recorder("owner", 0);
  // Set directly because make() is not used here and always builds a message with a resource in
  // it.
  recipe = {};
  world.manager->initialize_entity("resource", 50, "resource_TEST",
                                   init_message(50, {{"owner", 0, 5}}, true));
  auto* dummy = dynamic_cast<TestResource*>(world.manager->get_entity("resource", 50));
  ASSERT_NE(dummy, nullptr);
  EXPECT_TRUE(dummy->made_dummy);
  // The dummy's init message had no packed_data, so there is no resource behind the entity, and
  // its parent is still told that it loaded.
  EXPECT_EQ(dummy->get_resource(), nullptr);

  world.manager->initialize_entity("resource", 51, "resource_DATA",
                                   init_message(51, {{"owner", 0, 6}}));
  auto* data = dynamic_cast<DataResourceEntity*>(world.manager->get_entity("resource", 51));
  ASSERT_NE(data, nullptr);
  world.frames();
  ASSERT_EQ(parent->count("resource_loaded"), 2u);
  EXPECT_EQ(data->get_record().get_int_var("colour"), 7);
  // The init resource had no such variable: the data entity adds it to its record.
  EXPECT_EQ(data->get_record().get_str_var("status"), "OK");
  EXPECT_EQ(resource_manager->count("request_resource_load"), 0u);
}

// The record holds what copy_var_from of each key in key order gives, the
// resource's own "status" replaced, and keeps the from-bytes mark of a
// resource read from its raw data form; the resource keeps its variables.
TEST_F(ResourceEntityTest, DataRecordCopiesTheResourceVariablesInKeyOrder) {
  world.add_recorder("owner", 0);
  Resource* parsed = resource_test::parsed_resource(52);

  DynamicDataStruct expected;
  // The keys are copied in the order the resource lists them, because the packed bytes are
  // compared as a whole.
  for (const DynamicDataStruct::VarKey& key : parsed->get_var_list())
    expected.copy_var_from(*parsed, key);
  expected.delete_var("status");
  expected.set_str_var("status", "OK");
  std::vector<uint8_t> expected_packed;
  expected.pack(expected_packed);

  Message* init = init_message(52, {{"owner", 0, 1}});
  // The message would not free the resource init_message put there, so it is deleted before its
  // pointer is overwritten.
  delete static_cast<Resource*>(init->get_pointer_var("packed_data"));
  init->set_pointer_var("packed_data", parsed);
  world.manager->initialize_entity("resource", 52, "resource_DATA", init);
  auto* data = dynamic_cast<DataResourceEntity*>(world.manager->get_entity("resource", 52));
  ASSERT_NE(data, nullptr);
  std::vector<uint8_t> packed;
  data->get_record().pack(packed);
  EXPECT_EQ(packed, expected_packed);
  EXPECT_TRUE(data->get_record().is_from_bytes());
  // Writes into the record's nested structure and reads the resource's afterwards: 3 in one and
  // still 2 in the other shows that the nested data is a separate copy.
  data->get_record().get_dynamic_data_struct_var("nested").set_int_var("depth", 3);
  EXPECT_EQ(data->get_resource()->get_str_var("status"), "from the store");
  EXPECT_EQ(data->get_resource()->get_dynamic_data_struct_var("nested").get_int_var("depth"), 2);
  world.frames();
}

TEST_F(ResourceEntityTest, AReloadReplacesTheResourceAndTellsOnlyNewParents) {
  Recorder* owner = world.add_recorder("owner", 0);
  Recorder* joiner = world.add_recorder("joiner", 0);
  // The third recipe value makes needs_reload return true. The first load is not affected by it,
  // and the owner is told as usual.
  TestResource* r = make(80, {{"owner", 0, 1}}, {{}, true, true});
  world.frames();
  ASSERT_EQ(owner->count("resource_loaded"), 1u);

  parent_message("resource_add_parent", 80, "joiner", 0, true);
  world.frames();
  // The join turns into a reload request. It is sent in the joiner's name, not the resource's, and
  // the joiner hears nothing until the reloaded data has come.
  ASSERT_EQ(resource_manager->count("request_resource_reload"), 1u);
  const Message request = resource_manager->of_type("request_resource_reload")[0];
  EXPECT_EQ(request.get_int_var("id"), 80);
  EXPECT_EQ(request.sender, EntityInfo("joiner", 0));
  EXPECT_TRUE(joiner->received.empty());

  auto* reloaded = new Message;
  auto* fresh = new Resource;
  fresh->set_id(80);
  fresh->set_description("rebuilt wall");
  reloaded->set_pointer_var("packed_data", fresh);
  world.post("resource_reloaded", "resource", 80, reloaded, "resource_manager", 0);
  world.frames();
  EXPECT_EQ(r->reloads, 1);
  // The entity holds the very object from the message, not a copy, so the sender must not delete
  // it after posting.
  EXPECT_EQ(r->get_resource(), fresh);
  EXPECT_EQ(joiner->count("resource_loaded"), 1u);
  EXPECT_EQ(joiner->of_type("resource_loaded")[0].metadata.get_int_var("request"), 99);
  EXPECT_EQ(owner->count("resource_loaded"), 1u);

  // Without data the reload is ignored.
  world.post("resource_reloaded", "resource", 80, new Message, "resource_manager", 0);
  world.frames();
  EXPECT_EQ(r->reloads, 1);
  EXPECT_EQ(r->get_resource(), fresh);
}

// As the resource manager sends a reload: the message owns the resource
// until the entity takes it, and frees it when it is dropped on the way.
TEST_F(ResourceEntityTest, AReloadMessageHandsOverItsResourceOrFreesIt) {
  // Returns the message with the plain resource pointer beside it. The pointer is for comparing
  // only: once a message has been dropped it no longer points to a live object.
  const auto reload = [](int32_t id) {
    auto* fresh = new Resource;
    fresh->set_id(id);
    auto* msg = new Message;
    {
      // The attachment starts with one reference, which adopt takes over without adding another.
      // The block ends that local reference early, so that afterwards the message alone keeps the
      // attachment alive.
      const CountedPtr<IManagedObject> holder = CountedPtr<IManagedObject>::adopt(
          new PackedResourceAttachment(std::unique_ptr<Resource>(fresh)));
      msg->set_attachment(holder.get());
    }
    // The variable says where the resource is, while the attachment owns it. The entity therefore
    // has to take it out of the attachment, or the message would free it at its end.
    msg->set_pointer_var("packed_data", fresh);
    msg->options |= Message::MO_DROP_IF_NO_RECIPIENT;
    return std::make_pair(msg, fresh);
  };
  world.add_recorder("owner", 0);
  TestResource* r = make(81, {{"owner", 0, 1}});
  world.frames();
  const auto [kept, fresh] = reload(81);
  world.post("resource_reloaded", "resource", 81, kept, "resource_manager", 0);
  world.frames();
  // This resource's needs_reload is false and it asked for nothing: a reload that arrives unasked
  // is applied all the same.
  EXPECT_EQ(r->reloads, 1);
  // Taken out of the message, which is gone: ASan sees no double free.
  EXPECT_EQ(r->get_resource(), fresh);

  // Nobody at the address: the resource goes with the message (LeakSanitizer
  // would report it otherwise).
  world.post("resource_reloaded", "resource", 82, reload(82).first, "resource_manager", 0);
  world.frames();
  EXPECT_EQ(world.manager->get_entity("resource", 82), nullptr);
}

TEST_F(ResourceEntityTest, DelayedResourceTellsItsParentsFiveSecondsLater) {
  // The variable holds the id of the resource to delay. Resource 41 is made alongside as the
  // control and must tell the same parent without waiting.
  world.vars.set_int_var("res_delay_resource", 40);
  Recorder* parent = world.add_recorder("owner", 0);
  make(40, {{"owner", 0, 1}});
  make(41, {{"owner", 0, 2}});
  world.frames();
  ASSERT_EQ(parent->count("resource_loaded"), 1u);
  EXPECT_EQ(parent->of_type("resource_loaded")[0].get_int_var("resource_id"), 41);

  // Stops one millisecond short of the delay, so the test fails if the notice comes early as well
  // as when it comes late.
  world.clock.advance_milliseconds(ResourceEntity::kDelayMs - 1);
  world.timer.update();
  world.frames();
  EXPECT_EQ(parent->count("resource_loaded"), 1u);

  world.clock.advance_milliseconds(1);
  // Advancing the clock does nothing by itself: the timer has to look at it, and then frames have
  // to deliver what the timer released.
  world.timer.update();
  world.frames();
  ASSERT_EQ(parent->count("resource_loaded"), 2u);
  EXPECT_EQ(parent->of_type("resource_loaded")[1].get_int_var("resource_id"), 40);
  EXPECT_EQ(parent->of_type("resource_loaded")[1].metadata.get_int_var("request"), 1);
}

// Each parent's notice holds its variables as setting them in the order
// resource_id, resource_name, resource_description, resource_ptr gives,
// their order of iteration and the table included.
TEST_F(ResourceEntityTest, LoadedNoticesAreTheRecordOfTheirFourVariables) {
  struct Case {
    const char* what;
    std::string description;
  };
  const Case cases[] = {
      {"short", "stone wall"},
      {"past the short string room", "a stone wall with a long description"},
      {"empty", ""},
      // A setter given the characters stops at the first NUL.
      {"with a NUL inside", std::string("stone\0wall", 10)},
  };
  Recorder* first = world.add_recorder("first", 0);
  Recorder* second = world.add_recorder("second", 4);
  int32_t id = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    // The two parents get id and -id as request numbers, so a notice sent to the wrong one is
    // noticed.
    Message* init = init_message(id, {{"first", 0, id}, {"second", 4, -id}});
    static_cast<Resource*>(init->get_pointer_var("packed_data"))->set_description(c.description);
    world.manager->initialize_entity("resource", id, "resource_TEST", init);
    Entity* entity = world.manager->get_entity("resource", id);
    world.frames();

    DynamicDataStruct expected;
    expected.set_int_var("resource_id", id);
    expected.set_str_var("resource_name", "TEST");
    // Passing c_str() cuts the text at its first NUL, so for "stone\0wall" the notice is expected
    // to hold only "stone".
    expected.set_str_var("resource_description", c.description.c_str());
    expected.set_pointer_var("resource_ptr", entity);
    for (auto [parent, request] : {std::pair{first, id}, std::pair{second, -id}}) {
      const std::vector<Message> told = parent->of_type("resource_loaded");
      ASSERT_FALSE(told.empty());
      // The recorders collect over all cases, and the newest notice is the one from this resource.
      const Message& notice = told.back();
      EXPECT_EQ(notice.get_int_var("resource_id"), id);
      // The cast narrows the comparison to the variables. Sender, options and metadata are not
      // part of the expected record and are checked one by one below.
      EXPECT_TRUE(static_cast<const DynamicDataStruct&>(notice) == expected);
      ASSERT_EQ(notice.get_var_count(), expected.get_var_count());
      EXPECT_EQ(notice.get_bucket_count(), expected.get_bucket_count());
      for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(notice.get_var_name(i), expected.get_var_name(i));
      EXPECT_EQ(notice.metadata.get_int_var("request"), request);
      EXPECT_EQ(notice.metadata.get_var_count(), 1u);
      EXPECT_EQ(notice.options, static_cast<uint32_t>(Message::MO_RETURN_IF_NO_RECIPIENT));
      EXPECT_EQ(notice.sender, EntityInfo("resource", id));
    }
  }
  EXPECT_EQ(first->count("resource_loaded"), 4u);
  EXPECT_EQ(second->count("resource_loaded"), 4u);
}

// The completion note a parent's notice may be built in carries nothing of
// its own on: a local note with a payload, metadata, an attachment and
// urgency tells the parents as the entity's own would.
TEST_F(ResourceEntityTest, ALocalCompletionNoteTellsTheParentsAsTheOwnOne) {
  Recorder* parent = world.add_recorder("owner", 0);
  Message* init = init_message(90, {{"owner", 0, 9}});
  // Immediate: the entity sends itself no note.
  init->set_int_var("immediate", 1);
  world.manager->initialize_entity("resource", 90, "resource_TEST", init);
  world.frames();
  ASSERT_TRUE(parent->received.empty());

  auto* note = new Message;
  note->set_str_var("junk", "payload");
  note->metadata.set_int_var("junk", 1);
  {
    auto* resource = new Resource;
    const CountedPtr<IManagedObject> holder = CountedPtr<IManagedObject>::adopt(
        new PackedResourceAttachment(std::unique_ptr<Resource>(resource)));
    note->set_attachment(holder.get());
  }
  note->priority = Message::URGENT;
  // The sender is neither the resource nor known to the world. The notice must still name
  // resource:90 as its sender, and none of the note's junk may reach the parent.
  world.post("notify_load_complete", "resource", 90, note, "somebody", 3);
  world.frames();
  ASSERT_EQ(parent->count("resource_loaded"), 1u);
  const Message told = parent->of_type("resource_loaded")[0];
  // The four are the resource's id, name, description and pointer; a leftover payload variable
  // would make it five.
  EXPECT_EQ(told.get_var_count(), 4u);
  EXPECT_FALSE(told.is_var("junk"));
  EXPECT_EQ(told.get_int_var("resource_id"), 90);
  EXPECT_EQ(told.metadata.get_var_count(), 1u);
  EXPECT_EQ(told.metadata.get_int_var("request"), 9);
  EXPECT_EQ(told.get_attachment(), nullptr);
  EXPECT_EQ(told.priority, Message::NORMAL);
  EXPECT_EQ(told.sender, EntityInfo("resource", 90));

  // Told once: a second note changes nothing.
  world.post("notify_load_complete", "resource", 90, new Message, "somebody", 3);
  world.frames();
  EXPECT_EQ(parent->received.size(), 1u);
}

// The variable is read per resource: a change between two loads counts
// from the next one, and a value of another type delays nothing.
TEST_F(ResourceEntityTest, ADelayVariableChangedBetweenLoadsIsSeen) {
  struct Case {
    const char* what;
    std::function<void(GlobalVars&)> change;
    bool delayed;
  };
  // The ids run from 301 to 306 in the order of the cases, so 302 and 304 name the resource made
  // right after the change. The last case stores the matching id 306 as text, which must not delay
  // it.
  const Case cases[] = {
      {"unset", [](GlobalVars&) {}, false},
      {"names the next", [](GlobalVars& v) { v.set_int_var("res_delay_resource", 302); }, true},
      {"names another", [](GlobalVars& v) { v.set_int_var("res_delay_resource", 1); }, false},
      {"names the next again", [](GlobalVars& v) { v.set_int_var("res_delay_resource", 304); },
       true},
      {"deleted", [](GlobalVars& v) { v.delete_var("res_delay_resource"); }, false},
      {"a text", [](GlobalVars& v) { v.set_str_var("res_delay_resource", "306"); }, false},
  };
  Recorder* parent = world.add_recorder("owner", 0);
  int32_t id = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    c.change(world.vars);
    // Growth is compared, not totals. The clock is never advanced here, so a delayed notice cannot
    // turn up in a later case.
    const size_t before = parent->received.size();
    make(id, {{"owner", 0, id}});
    world.frames();
    EXPECT_EQ(parent->received.size(), before + (c.delayed ? 0u : 1u));
  }
}

TEST_F(ResourceEntityTest, NetworkMessagesChangeNothingButALogLine) {
  Recorder* parent = world.add_recorder("owner", 0);
  // Still waits for 61, so a forged answer or completion note would visibly finish it. Resource 62
  // is loaded and serves for the parent changes.
  TestResource* waiting = make(60, {{"owner", 0, 1}}, {{61}, true});
  TestResource* loaded = make(62, {{"owner", 0, 2}});
  world.frames();
  ASSERT_EQ(parent->count("resource_loaded"), 1u);
  world.log_lines();

  answer("resource_loaded", 61, 60, true);
  parent_message("resource_unparent", 62, "owner", 0, false, true);
  parent_message("resource_add_parent", 62, "owner", 0, true, true);
  auto* complete = new Message;
  complete->set_from_network(true);
  world.post("notify_load_complete", "resource", 60, complete, "resource", 60);
  world.frames();

  EXPECT_FALSE(waiting->is_loaded());
  EXPECT_TRUE(waiting->init_calls.empty());
  EXPECT_EQ(loaded->get_parent_count(), 1u);
  // Had both the unparent and the add gone through, the parent count would be 1 again. This check
  // and the next tell a refusal from that: no leave was reported, and the owner got no second
  // notice.
  EXPECT_EQ(resource_manager->count("resource_unparented"), 0u);
  EXPECT_EQ(parent->received.size(), 1u);
  const auto lines = world.log_lines(Logger::WARNING);
  for (const char* type :
       {"resource_loaded", "resource_unparent", "resource_add_parent", "notify_load_complete"}) {
    EXPECT_TRUE(World::contains(lines, std::string("Refused ") + type + " from the network"))
        << type;
  }

  // A local answer without its resource pointer is ignored as well.
  auto* bare = new Message;
  bare->set_int_var("resource_id", 61);
  world.post("resource_loaded", "resource", 60, bare, "resource", 61);
  world.frames();
  EXPECT_FALSE(waiting->is_loaded());
  // The same answer, now local and with its pointer, completes the load. The refused messages have
  // thus left the dependency open and not used it up.
  answer("resource_loaded", 61, 60);
  world.frames();
  EXPECT_TRUE(waiting->is_loaded());
}

namespace {
// The resource manager's thread reads parent counts while the main thread
// adds and removes parents.
class ResourceEntityThreads : public ResourceEntityTest {};
}  // namespace

TEST_F(ResourceEntityThreads, ParentCountsReadWhileParentsChange) {
  world.add_recorder("owner", 0);
  TestResource* r = make(70, {{"owner", 0, 1}});
  world.frames();
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // The reader goes on until the changes are over and it has made at least 200 reads, so it does
    // real work even if it starts late.
    while (!done.load() || reads.load() < 200) {
      // The set may change between these calls. The owner never leaves, so the count is at least 1
      // and the subtraction cannot wrap; a visitor that left in between only makes get_parent
      // return an empty EntityInfo.
      if (r->has_parents()) (void)r->get_parent(r->get_parent_count() - 1);
      reads.fetch_add(1);
    }
  });
  for (int32_t round = 0; round < 40; ++round) {
    parent_message("resource_add_parent", 70, "visitor", round, true);
    world.frames(1);
    parent_message("resource_unparent", 70, "visitor", round, false);
    world.frames(1);
  }
  done.store(true);
  // Joined before the world goes away, as the reader uses the entity. Nothing between the thread's
  // start and this line may return early: destroying a joinable std::thread ends the program.
  reader.join();
  world.frames();
  EXPECT_EQ(r->get_parent_count(), 1u);
  EXPECT_EQ(resource_manager->count("resource_unparented"), 40u);
}
