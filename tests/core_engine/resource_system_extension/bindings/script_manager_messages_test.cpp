/*
 * Drives the script manager by messages alone, with recorders in place of the list manager and the
 * resource manager. Resource entities are created with the manager as their parent, or messages
 * are posted by hand, and frames are run to deliver them. The tests then look at what the manager
 * stored under the id, what it logged, and whether it gave the resource back, which shows as the
 * entity losing its parent.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace {

using resource_test::Recorder;
using resource_test::World;

const std::string kSource = "g = 'from a resource'";

// The manager in a world whose list manager and resource manager are
// recorders; resource entities are made as the resource manager makes them.
class ScriptManagerMessages : public testing::Test {
 protected:
  ScriptManagerMessages() {
    register_base_resource_types(*world.manager);
    world.manager->register_entity_type("script_manager", &ScriptManager::create);
    // Both recorders exist before the script manager does, since it sends its request for the list
    // when it is created. The frames at the end deliver that request.
    list_manager = world.add_recorder("list_manager", 0);
    resource_manager = world.add_recorder("resource_manager", 0);
    world.manager->initialize_entity("script_manager", 0, "script_manager", nullptr);
    manager = static_cast<ScriptManager*>(world.manager->get_entity("script_manager", 0));
    world.frames();
  }

  // A resource entity of `type` whose parent is the script manager unless
  // `parented` is false.
  ResourceEntity* make_resource(int32_t id, const char* type, std::unique_ptr<Resource> packed,
                                bool parented = true) {
    auto* init = new Message;
    // Without these arrays the entity has no parent and does not report its arrival to the
    // manager, which leaves a test free to post that message itself.
    if (parented) {
      const std::vector<std::string> names = {"script_manager"};
      const std::vector<int32_t> instances = {0};
      // One empty record to match the one parent; the three arrays go together by index.
      const std::vector<DynamicDataStruct> metadata(1);
      init->set_string_array_var("parent_names", &names);
      init->set_int_array_var("parent_instances", &instances);
      init->set_dynamic_data_struct_array_var("metadata_list", &metadata);
    }
    init->set_pointer_var("packed_data", packed.release());
    world.manager->initialize_entity("resource", id, type, init);
    // Completion, the arrival, the answer and its notice: a frame each.
    world.frames(5);
    return dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
  }

  static std::unique_ptr<Resource> script_resource(int32_t id, const std::string* source) {
    auto r = std::make_unique<Resource>();
    r->set_id(id);
    r->set_version(1);
    r->set_name("SCRIPT");
    // A null source leaves the variable out altogether, which is a different case from a script of
    // length 0.
    if (source) r->set_data_var("script", source->data(), static_cast<int32_t>(source->size()));
    return r;
  }

  // A "resource_loaded" as a resource entity sends it, posted by hand.
  void post_loaded(int32_t id, ResourceEntity* entity, bool from_network) {
    auto* msg = new Message;
    msg->set_int_var("resource_id", id);
    // A null entity leaves "resource_ptr" out of the message, which is how the missing-pointer
    // case is made.
    if (entity) msg->set_pointer_var("resource_ptr", entity);
    msg->set_from_network(from_network);
    world.post("resource_loaded", "script_manager", 0, msg, "resource", id);
    world.frames();
  }

  World world;
  Recorder* list_manager = nullptr;
  Recorder* resource_manager = nullptr;
  ScriptManager* manager = nullptr;
};

TEST_F(ScriptManagerMessages, CreationAsksForTheListOfScripts) {
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(ScriptManager::get_singleton_instance(), manager);
  const auto asked = list_manager->of_type("get_list_by_type");
  // Exactly one request is expected. Its type is spelt "script" in lower case, whereas the
  // resources themselves are named "SCRIPT".
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].get_str_var("type"), "script");
  EXPECT_EQ(std::string(asked[0].sender.name), "script_manager");
}

TEST_F(ScriptManagerMessages, ScriptArrivalIsStoredAndGivenBack) {
  ResourceEntity* resource = make_resource(81, "resource_SCRIPT", script_resource(81, &kSource));
  ASSERT_NE(resource, nullptr);
  const LuaScript* stored = manager->get_script(81);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored->get_data(), stored->get_size()), kSource);
  // A script that arrived from a resource is called "[unnamed]", while the one stored after a
  // failure has an empty name.
  EXPECT_STREQ(stored->get_name(), "[unnamed]");
  EXPECT_FALSE(stored->is_trusted());
  // Given back: the entity lost its only parent and told the manager.
  EXPECT_FALSE(resource->has_parents());
  EXPECT_EQ(resource_manager->count("resource_unparented"), 1u);
}

// A resource of another type stores nothing and is not given back: the entity still has the
// manager as its parent at the end.
TEST_F(ScriptManagerMessages, OtherTypesAreOnlyLogged) {
  auto text = std::make_unique<Resource>();
  text->set_id(82);
  text->set_name("TEXT");
  text->set_description("eng_menu");
  world.logger.take();
  ResourceEntity* resource = make_resource(82, "resource_TEXT", std::move(text));
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(manager->get_script(82), nullptr);
  EXPECT_TRUE(World::contains(world.log_lines(Logger::WARNING),
                              "Script Manager received a non-script resource (82)"));
  EXPECT_TRUE(resource->has_parents());
}

// The type is right but the content is absent, so nothing is stored. Unlike a resource of another
// type, this one is still given back.
TEST_F(ScriptManagerMessages, ScriptResourceWithoutAScriptIsLoggedAndGivenBack) {
  world.logger.take();
  ResourceEntity* resource = make_resource(84, "resource_SCRIPT", script_resource(84, nullptr));
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(manager->get_script(84), nullptr);
  EXPECT_TRUE(World::contains(world.log_lines(Logger::WARNING),
                              "Script Manager received a script resource without a script (84)"));
  EXPECT_FALSE(resource->has_parents());
}

TEST_F(ScriptManagerMessages, FailureStoresAnEmptyScript) {
  auto* msg = new Message;
  // No entity with id 83 exists here; the id in the message is enough for the manager to store the
  // empty script under it.
  msg->set_int_var("resource_id", 83);
  msg->set_str_var("reason", "error in resource");
  world.post("resource_load_failed", "script_manager", 0, msg, "resource", 83);
  world.frames();
  const LuaScript* stored = manager->get_script(83);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->get_size(), 0u);
  EXPECT_STREQ(stored->get_name(), "");
}

TEST_F(ScriptManagerMessages, NetworkArrivalsAndMissingPointersChangeNothingButTheLog) {
  // Made without a parent, so that the entity does not announce itself and the posted messages are
  // the only ones the manager gets for 85.
  ResourceEntity* resource =
      make_resource(85, "resource_SCRIPT", script_resource(85, &kSource), false);
  ASSERT_NE(resource, nullptr);
  world.logger.take();

  post_loaded(85, resource, true);
  EXPECT_TRUE(World::contains(world.log_lines(Logger::WARNING), "Refused resource_loaded"));
  post_loaded(85, nullptr, false);
  EXPECT_TRUE(World::contains(world.log_lines(Logger::WARNING),
                              "Script Manager received a resource without its entity (85)"));
  auto* failed = new Message;
  failed->set_int_var("resource_id", 85);
  failed->set_from_network(true);
  world.post("resource_load_failed", "script_manager", 0, failed, "resource", 85);
  world.frames();
  EXPECT_TRUE(World::contains(world.log_lines(Logger::WARNING), "Refused resource_load_failed"));

  // Checked after all three messages: the two from the network and the local one without a
  // pointer. A refused failure must not leave an empty script behind either.
  EXPECT_EQ(manager->get_script(85), nullptr);
  EXPECT_EQ(resource_manager->count("resource_unparented"), 0u);

  // The same arrival from a local sender is taken.
  post_loaded(85, resource, false);
  // The same entity and id succeed once the network mark is gone, so the refusals above were due
  // to the mark or the missing pointer and not to the resource.
  EXPECT_NE(manager->get_script(85), nullptr);
}

TEST_F(ScriptManagerMessages, SecondManagerIsLoggedAndBecomesTheInstance) {
  world.logger.take();
  {
    // Built directly rather than through the entity manager, so it lives only to the end of this
    // block. The newer manager takes over as the instance even though a warning is logged.
    ScriptManager second;
    bool logged = false;
    for (const auto& call : world.logger.take()) {
      // The result is gathered over all the calls, since other lines may be logged around the
      // expected one.
      logged |= call.message == "Script Manager already instantiated\n" &&
                call.module == "ScriptManager" && call.level == Logger::WARNING;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(ScriptManager::get_singleton_instance(), &second);
  }
  // The list's answer is taken without a word.
  auto* answer = new Message;
  answer->set_str_var("type", "script");
  world.post("resource_list_by_type", "script_manager", 0, answer, "list_manager", 0);
  world.frames();
  // The take() in the block above emptied the log, so a line found here would have been written
  // after it.
  EXPECT_TRUE(world.log_lines().empty());
}

}  // namespace
