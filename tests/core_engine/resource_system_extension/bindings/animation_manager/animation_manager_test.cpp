/*
 * Tests the animation manager by itself, with recorders in place of the resource and list
 * managers. Requests it sends are read back from those recorders, and arrivals are made by hand
 * with deliver, which creates a resource entity that has the manager or another entity as its
 * parent. Messages take effect while frames run, so a test acts, runs some frames and then looks
 * at the entries, the recorders and the log. The last part drives the same manager from Lua
 * through its bound class.
 */
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager_package.h"
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"
#include "core_engine/resource_system_extension/types/3d/resource_types_3d.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/types/3d/animation_test_clips.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using animation_test::raw_bytes_of;
using animation_test::raw_resource;
using animation_test::sample_clip;
using resource_test::Recorder;
using resource_test::World;

// Text, level and module must all match exactly, while the place among the calls does not matter.
// The module is compared with its case, and the manager logs under both "animation manager" and
// "animation Manager".
bool has_line(const std::vector<RecordingLogger::Call>& calls, const std::string& text, int level,
              const std::string& module) {
  for (const auto& call : calls) {
    if (call.message == text && call.level == level && call.module == module) return true;
  }
  return false;
}

// The manager in a world whose resource and list managers are recorders;
// ANIMATION resource entities are made here as the resource manager makes
// them, with the parents a test names.
class AnimationManagerTest : public testing::Test {
 protected:
  AnimationManagerTest() {
    register_resource_types_3d(*world.manager);
    world.manager->register_entity_type("animation_manager", &AnimationManager::create);
    world.manager->register_entity_type("resource_MESH",
                                        [] { return std::make_unique<DataResourceEntity>(); });
    // The recorders are added before the manager is created, because the manager sends its list
    // request at creation and CreationAsksForTheAnimationList expects to find it here.
    resources = world.add_recorder("resource_manager", 0);
    lists = world.add_recorder("list_manager", 0);
    world.add_recorder("holder", 0);
    world.manager->initialize_entity("animation_manager", 0, "animation_manager", nullptr);
    manager = AnimationManager::get_singleton_instance();
    // Lets the messages sent at creation arrive before a test begins.
    world.frames(8);
  }

  // A resource entity for `packed` (a dummy without it) with these parents.
  ResourceEntity* deliver(int32_t id, Resource* packed,
                          const std::vector<std::string>& parents = {"animation_manager"}) {
    auto* init = new Message;
    // One instance number for each parent name; the two arrays are read as pairs, so their lengths
    // must agree. The parents used in these tests are all instance 0.
    std::vector<int32_t> instances(parents.size(), 0);
    init->set_string_array_var("parent_names", &parents);
    init->set_int_array_var("parent_instances", &instances);
    if (packed) {
      init->set_pointer_var("packed_data", packed);
    } else {
      init->set_int_var("dummy_resource", 1);
    }
    // The resource's name chooses the entity class: a resource named MESH becomes "resource_MESH",
    // the type registered in the constructor. A dummy is made as an animation.
    const std::string type = packed ? "resource_" + packed->get_name() : "resource_ANIMATION";
    world.manager->initialize_entity("resource", id, type.c_str(), init);
    return dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
  }

  ResourceEntity* deliver_sample(int32_t id,
                                 const std::vector<std::string>& parents = {"animation_manager"}) {
    return deliver(id, new Resource(raw_resource(id, raw_bytes_of(*sample_clip(), 1))), parents);
  }

  // Holds what the recorder has received, so frames must run after get_animation before its
  // request shows up here.
  std::vector<Message> requests() const { return resources->of_type("request_resource_load"); }

  World world;
  Recorder* resources = nullptr;
  Recorder* lists = nullptr;
  AnimationManager* manager = nullptr;
};

TEST_F(AnimationManagerTest, CreationAsksForTheAnimationList) {
  ASSERT_NE(manager, nullptr);
  // The list is asked for exactly once, under the type name in small letters, although the
  // resources themselves are named ANIMATION.
  const std::vector<Message> asked = lists->of_type("get_list_by_type");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].get_str_var("type"), "animation");
  EXPECT_STREQ(asked[0].get_sender_name(), "animation_manager");
}

TEST_F(AnimationManagerTest, TwoCallsShareOneAnimationFilledInPlaceOnArrival) {
  CountedPtr<Animation> first = manager->get_animation(30);
  CountedPtr<Animation> second = manager->get_animation(30);
  world.frames(8);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(manager->entries.at(30)->use_count, 2);
  // The placeholder has no resource id of its own until the clip arrives; the entry knows the id
  // from the start.
  EXPECT_EQ(first->get_resource_id(), -1);
  EXPECT_FALSE(manager->is_really_loaded(30));
  const std::vector<Message> asked = requests();
  // The second call finds the entry made by the first and sends nothing.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].get_int_var("id"), 30);
  EXPECT_EQ(asked[0].get_int_var("dont_fail"), 0);
  EXPECT_EQ(asked[0].get_int_var("priority"), -10);

  int fired = 0;
  first->get_loaded_signal().connect([&](LoadableObject*) { ++fired; });
  // The manager is the entity's parent by default, so it is told of the arrival. With a recorder
  // as resource manager the entity is not taken away afterwards, and its parent count can still be
  // read below.
  ResourceEntity* resource = deliver_sample(30);
  ASSERT_NE(resource, nullptr);
  world.frames(8);
  EXPECT_TRUE(manager->is_really_loaded(30));
  EXPECT_TRUE(first->is_loaded());
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(first->get_resource_id(), 30);
  EXPECT_EQ(manager->entries.at(30)->name, "clip 30");
  animation_test::expect_clip(*first, *sample_clip(), {"hip", "spine"}, {1, 0});
  animation_test::expect_sample_events(*first);
  // Given back at once: the entity has no parent left and tells its manager.
  EXPECT_EQ(resource->get_parent_count(), 0u);
  EXPECT_EQ(resources->count("resource_unparented"), 1u);
}

TEST_F(AnimationManagerTest, LoadedEntityIsCopiedAtOnceAndOneStillWaitingIsAskedFor) {
  // The manager is not among the parents, so it gets no notice of this arrival and has to find the
  // entity by itself in get_animation.
  deliver_sample(31, {"holder"});
  world.frames(8);
  CountedPtr<Animation> loaded = manager->get_animation(31);
  EXPECT_TRUE(loaded->is_loaded());
  EXPECT_TRUE(manager->is_really_loaded(31));
  EXPECT_EQ(loaded->channels.size(), 2u);
  world.frames(8);
  // Nothing was requested and nothing given back, because the manager never became a parent of
  // this entity.
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(resources->count("resource_unparented"), 0u);

  // Created, nothing read yet: asked for as if absent.
  world.manager->initialize_entity("resource", 32, "resource_ANIMATION", nullptr);
  // Read and failed: no clip to copy.
  deliver(33, new Resource(raw_resource(33, "\x04")), {"holder"});
  // Read, but not an animation.
  deliver(34, new Resource(raw_resource(34, raw_bytes_of(*sample_clip(), 1), "MESH")), {"holder"});
  world.frames(8);
  // All three entities exist, yet none has a clip to copy, so each call falls back to a
  // placeholder and a request. The ids must stay consecutive and in this order, since the last
  // check expects request i to carry 32 + i.
  for (int32_t id : {32, 33, 34}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(manager->get_animation(id)->is_loaded());
  }
  world.frames(8);
  const std::vector<Message> asked = requests();
  ASSERT_EQ(asked.size(), 3u);
  for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i].get_int_var("id"), 32 + int32_t(i));
}

TEST_F(AnimationManagerTest, UnrequestedArrivalsAndFailures) {
  // Empties the log, so that the lines checked below come from this test and not from the setup.
  world.logger.take();
  // An animation nobody asked for gets an entry, filled.
  deliver_sample(40);
  // Another type is logged and given back.
  ResourceEntity* mesh = deliver(41, new Resource(raw_resource(41, "", "MESH")));
  world.frames(8);
  ASSERT_TRUE(manager->entries.count(40));
  // The entry exists to keep the contents; no call has taken a use of it.
  EXPECT_EQ(manager->entries.at(40)->use_count, 0);
  EXPECT_TRUE(manager->is_really_loaded(40));
  EXPECT_EQ(manager->entries.at(40)->animation->channels.size(), 2u);
  EXPECT_FALSE(manager->entries.count(41));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->get_parent_count(), 0u);
  // One from the kept animation and one from the refused mesh: both entities are given back.
  EXPECT_EQ(resources->count("resource_unparented"), 2u);
  auto calls = world.logger.take();
  EXPECT_TRUE(has_line(calls, "resource_loaded: loaded resource (41)is not an animation!\n",
                       Logger::ERROR_SEVERE, "animation manager"));

  // A failure leaves the placeholder empty and never loaded.
  CountedPtr<Animation> failing = manager->get_animation(42);
  // Too little data for a clip, so the entity reports a failure in place of a load.
  deliver(42, new Resource(raw_resource(42, "\x04\x01")));
  world.frames(8);
  EXPECT_FALSE(failing->is_loaded());
  EXPECT_FALSE(manager->is_really_loaded(42));
  EXPECT_TRUE(failing->channels.empty());
  EXPECT_EQ(manager->entries.at(42)->name, "error animation");
  calls = world.logger.take();
  EXPECT_TRUE(has_line(calls, "animation resource 42 failed (error in resource)", Logger::INFO,
                       "animation Manager"));

  // A failure for an id without entry is only logged.
  auto* failed = new Message;
  failed->set_int_var("resource_id", 43);
  failed->set_str_var("reason", "gone");
  // Posted by hand in the resource manager's name, because the case has no entity behind it: id 43
  // was neither asked for nor delivered.
  world.post("resource_load_failed", "animation_manager", 0, failed, "resource_manager", 0);
  world.frames(8);
  EXPECT_FALSE(manager->entries.count(43));
  EXPECT_TRUE(has_line(world.logger.take(), "resource_load_failed: failed unrequested animation?\n",
                       Logger::ERROR_SEVERE, "animation Manager"));
  // Asking about an id without an entry is allowed and simply answers false.
  EXPECT_FALSE(manager->is_really_loaded(44));
}

TEST_F(AnimationManagerTest, ReleaseChangesNothing) {
  CountedPtr<Animation> held = manager->get_animation(50);
  deliver_sample(50);
  world.frames(8);
  manager->release_animation(50);
  // Releasing an id that has no entry must not create one.
  manager->release_animation(51);
  world.frames(8);
  ASSERT_TRUE(manager->entries.count(50));
  EXPECT_FALSE(manager->entries.count(51));
  // The count stays at 1 after the release, so it cannot be used to tell whether an animation is
  // still wanted.
  EXPECT_EQ(manager->entries.at(50)->use_count, 1);
  EXPECT_EQ(manager->entries.at(50)->animation.get(), held.get());
  EXPECT_TRUE(held->is_loaded());
  EXPECT_EQ(held->channels.size(), 2u);
}

TEST_F(AnimationManagerTest, LaterArrivalReplacesTheContentsOfTheSameObject) {
  CountedPtr<Animation> held = manager->get_animation(52);
  deliver_sample(52);
  world.frames(8);
  ASSERT_TRUE(held->is_loaded());
  int fired = 0;
  // Connected after the first load, so the 1 expected at the end belongs to the second arrival
  // alone.
  held->get_loaded_signal().connect([&](LoadableObject*) { ++fired; });
  auto empty = CountedPtr<Animation>::adopt(new Animation());
  // The old entity has to go before another one can be made under the same id; the manager's entry
  // stays.
  world.manager->kill_entity("resource", 52);
  world.frames(8);
  deliver(52, new Resource(raw_resource(52, raw_bytes_of(*empty, 1))));
  world.frames(8);
  // Callers keep the pointer they were given, so new contents have to go into that object and not
  // into a fresh one. Here an animation without channels replaces one with two.
  EXPECT_EQ(manager->entries.at(52)->animation.get(), held.get());
  EXPECT_TRUE(held->channels.empty());
  EXPECT_EQ(fired, 1);
}

TEST_F(AnimationManagerTest, NoticesFromTheNetworkAreRefused) {
  CountedPtr<Animation> held = manager->get_animation(60);
  // Only the holder is a parent, so the manager hears nothing of this arrival except through the
  // messages posted below.
  ResourceEntity* resource = deliver_sample(60, {"holder"});
  world.logger.take();
  for (const char* type : {"resource_loaded", "resource_load_failed"}) {
    auto* msg = new Message;
    msg->set_int_var("resource_id", 60);
    msg->set_pointer_var("resource_ptr", resource);
    msg->set_str_var("reason", "remote");
    // Apart from this mark the messages look like real notices: the sender is the entity itself
    // and the pointer is valid. The mark alone has to be enough for the refusal.
    msg->set_from_network(true);
    world.post(type, "animation_manager", 0, msg, "resource", 60);
  }
  world.frames(8);
  EXPECT_FALSE(held->is_loaded());
  // A load would have set the clip's name and a failure "error animation", so an empty name shows
  // that neither notice was acted on.
  EXPECT_TRUE(manager->entries.at(60)->name.empty());
  EXPECT_EQ(resource->get_parent_count(), 1u);
  size_t refused = 0;
  for (const auto& call : world.logger.take()) {
    // The comparison adds 0 or 1 for each logged call; one warning is expected for each of the two
    // messages.
    refused += call.message.find("Refused") != std::string::npos && call.level == Logger::WARNING;
  }
  EXPECT_EQ(refused, 2u);
}

TEST_F(AnimationManagerTest, SecondManagerIsLoggedAndServes) {
  world.logger.take();
  {
    AnimationManager second;
    // The newest manager takes over as the singleton, with a log line and no refusal.
    EXPECT_EQ(AnimationManager::get_singleton_instance(), &second);
    EXPECT_TRUE(has_line(
        world.logger.take(),
        "animation manager already instantiated. Singleton instance loaded more than once?!\n",
        Logger::ERROR_CRASH, "animation Manager"));
  }
  // The end of the second manager clears the singleton and does not restore the fixture's manager,
  // which is still alive and reachable through the manager member.
  EXPECT_EQ(AnimationManager::get_singleton_instance(), nullptr);
}

// A Lua state with the standard libraries, the package and the test
// helpers.
class LuaState {
 public:
  // The libraries come first, then the bound package, and the helpers last, as they are a Lua
  // chunk run in the finished state.
  LuaState() : L(luaL_newstate()) {
    luaL_openlibs(L);
    tolua_open_animation_manager(L);
    run(kLuaTestHelpers);
  }
  ~LuaState() { lua_close(L); }
  // Two copies would both close the same Lua state.
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  // Runs a chunk; "" when it ran, else its error text.
  std::string run(const std::string& chunk) {
    // The chunk is called only if it compiled; a failure of either step leaves its error on top of
    // the stack.
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      // Copied before the pop, after which Lua may free the string.
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  lua_State* const L;
};

TEST_F(AnimationManagerTest, ScriptsLoadAndAskThroughTheClass) {
  LuaState lua;
  // Comparing with the empty string makes a failing script print its own error text. The script
  // also pins down what is bound: load_animation stands in for get_animation, which is kept from
  // scripts, as is a constructor.
  EXPECT_EQ(lua.run(R"lua(
    check_class_members("AnimationManager", {
      functions = {"get_singleton_instance", "load_animation", "release_animation",
                   "is_really_loaded"},
      variables = {}, constants = {}})
    local registry = debug.getregistry()
    eq(getmetatable(registry["AnimationManager"]), registry["Entity"], "base")
    eq(rawget(AnimationManager, ".collector"), nil, "collector")
    eq(rawget(AnimationManager, "new"), nil, "new")
    eq(rawget(AnimationManager, "get_animation"), nil, "get_animation")

    local m = AnimationManager:get_singleton_instance()
    m:load_animation(7)
    eq(m:is_really_loaded(7), false, "before")
    m:release_animation(7)
    fails(function() AnimationManager.is_really_loaded(nil, 7) end,
          "invalid 'self' in function 'is_really_loaded'", "nil self")
    fails(function() AnimationManager.is_really_loaded({}, 7) end,
          arg_error("is_really_loaded", 1, "table", "AnimationManager"), "table self")
  )lua"),
            "");
  world.frames(8);
  const std::vector<Message> asked = requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].get_int_var("id"), 7);
  // load_animation took one use and release_animation did not give it back, as in
  // ReleaseChangesNothing.
  EXPECT_EQ(manager->entries.at(7)->use_count, 1);

  deliver_sample(7);
  world.frames(8);
  // Gets the manager again, since m was local to the first chunk.
  EXPECT_EQ(lua.run("eq(AnimationManager:get_singleton_instance():is_really_loaded(7), true)"), "");
}

}  // namespace
