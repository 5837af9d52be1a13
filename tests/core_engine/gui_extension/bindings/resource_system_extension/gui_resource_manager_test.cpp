// The GUI resource manager's built-in images on the recording back end, and
// its messages in a real entity system whose resource manager and resource
// entities are recorders or started by hand.
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_resource_manager_entity.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Runs the GUI resource manager without an entity system, on a renderer whose factory records the
// calls made to it. The tests put GUIResourceManagerEntity on the stack, so what they see comes
// from its constructor, its destructor and direct calls. The renderer belongs to the fixture and
// so outlives each manager, which lets a test look at the textures deleted after a manager has
// gone. Log lines are caught by a RecordingLogger local to the test.
class GUIResourceManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    // The cast is unchecked. It holds because install_factory() ran before create_renderer().
    recording = static_cast<RecordingRenderizer*>(renderer.get());
  }

  // Returns the first argument of each recorded call of that name, in call order. For add_texture
  // and delete_texture the tests treat it as the texture id. at(0) throws if such a call was
  // recorded without arguments.
  std::vector<int64_t> ids_of(const std::string& call) {
    std::vector<int64_t> out;
    for (const auto& c : recording->calls()) {
      if (c.name == call) out.push_back(c.args.at(0));
    }
    return out;
  }

  std::unique_ptr<Renderizer> renderer;
  // Borrowed from renderer, so valid only as long as that is.
  RecordingRenderizer* recording = nullptr;
};

TEST_F(GUIResourceManagerTest, BuiltinImagesAreRegisteredAndGivenBack) {
  RecordingLogger logger;
  // Declared outside the block so that the ids can be compared with the deleted ones once the
  // manager is gone.
  std::set<int64_t> registered;
  {
    GUIResourceManagerEntity manager;
    EXPECT_EQ(GUIResourceManager::get_instance(), &manager);
    // No image has been asked for yet, so these five textures were added by the constructor
    // itself.
    const std::vector<int64_t> added = ids_of("add_texture");
    ASSERT_EQ(added.size(), 5u);
    registered.insert(added.begin(), added.end());
    for (uint32_t id = 0; id < 5; ++id) {
      SCOPED_TRACE(id);
      const uint32_t texture_id = manager.get_builtin_image(id);
      ASSERT_NE(texture_id, 0u);
      EXPECT_TRUE(registered.count(texture_id));
      const CSPTexture texture = renderer->get_texture(texture_id);
      ASSERT_TRUE(texture);
      EXPECT_EQ(texture->get_width(), 16u);
      EXPECT_EQ(texture->get_height(), 16u);
      EXPECT_EQ(texture->get_frame_count(), 1u);
      EXPECT_FALSE(texture->get_scissor());
      EXPECT_FALSE(texture->is_persistent());
    }
    // The ids run from 0 to 4. The first one past the end gives 0, the same value as "no texture".
    EXPECT_EQ(manager.get_builtin_image(5), 0u);
    // The two check images differ.
    // A checked button shows image 0.
    const CSPTexture on = renderer->get_texture(manager.get_builtin_image(0));
    const CSPTexture off = renderer->get_texture(manager.get_builtin_image(1));
    // 16 × 16 pixels of 4 bytes are 1024 bytes, the length compared below. Both sizes are asserted
    // first, so the ranges built from the raw pointers stay inside the data.
    ASSERT_EQ(off->get_mip_size(-1), 16u * 16u * 4u);
    ASSERT_EQ(on->get_mip_size(-1), off->get_mip_size(-1));
    EXPECT_NE(std::vector<uint8_t>(off->get_mip_data(-1), off->get_mip_data(-1) + 1024),
              std::vector<uint8_t>(on->get_mip_data(-1), on->get_mip_data(-1) + 1024));
    // Empties the record, so the deletes counted below come from the manager's end and what
    // follows it.
    recording->clear_calls();
  }
  // The manager and the local references to its textures are gone here. The deletes are read only
  // after the queue of released textures has been worked through.
  renderer->release_queued_textures();
  const std::vector<int64_t> deleted = ids_of("delete_texture");
  EXPECT_EQ(std::set<int64_t>(deleted.begin(), deleted.end()), registered);
  // The set above would hide a texture deleted twice; the plain count shows it.
  EXPECT_EQ(deleted.size(), 5u);
  // Drops the lines logged so far, leaving just the one from the get_instance() call that follows.
  logger.take();
  EXPECT_EQ(GUIResourceManager::get_instance(), nullptr);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "No GUI resource manager instantiated! This will crash surely\n");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[0].module, "GUIResourceManager");
}

// The instance pointer belongs to the manager made first. A second one logs a warning, does not
// take the pointer over, and must not clear it when it dies.
TEST_F(GUIResourceManagerTest, SecondInstanceWarnsAndTheFirstStays) {
  RecordingLogger logger;
  GUIResourceManagerEntity first;
  // Lines from the first construction are dropped, so the single warning below is the second's.
  logger.take();
  {
    GUIResourceManagerEntity second;
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "GUI Resource Manager instantiated more than once!\n");
    EXPECT_EQ(calls[0].level, Logger::WARNING);
    EXPECT_EQ(calls[0].module, "GUIResourceManager");
    EXPECT_EQ(GUIResourceManager::get_instance(), &first);
    // The second has images of its own all the same.
    EXPECT_NE(second.get_builtin_image(2), first.get_builtin_image(2));
  }
  // The second manager has been destroyed by now, and its destructor left the first one's
  // registration alone.
  EXPECT_EQ(GUIResourceManager::get_instance(), &first);
}

// No texture manager is started in this test, so requests by number, by name and with a null name
// have nothing to go to and give 0.
TEST_F(GUIResourceManagerTest, WithoutTextureManagerTexturesAreZeroAndIdsCleared) {
  GUIResourceManagerEntity manager;
  EXPECT_EQ(manager.get_texture(5, 100), 0u);
  EXPECT_EQ(manager.get_image("#5", 100), 0u);
  EXPECT_EQ(manager.get_image(nullptr, 100), 0u);
  // Starts away from 0 so that the clearing shows. release_texture() takes the id by reference and
  // sets it to 0 even with no texture manager to give it back to.
  uint32_t id = 77;
  manager.release_texture(id);
  EXPECT_EQ(id, 0u);
}

// The manager in a real entity system; "resource_manager" records what it is
// sent.
class GUIResourceManagerMessages : public testing::Test {
 protected:
  // The manager is made by the entity system through its registered create function, so it can be
  // reached by name with posted messages. The recorder stands in for the resource manager, which
  // means that no request is answered unless a test posts the answer itself.
  void SetUp() override {
    register_2d_resource_types(*world.manager);
    world.manager->register_entity_type("gui_resource_manager", &GUIResourceManagerEntity::create);
    resources = world.add_recorder("resource_manager", 0);
    world.manager->initialize_entity("gui_resource_manager", 0, "gui_resource_manager", nullptr);
    // Null if the entity was not created or is of another class; the assertion stops the test in
    // both cases.
    manager = dynamic_cast<GUIResourceManagerEntity*>(
        world.manager->get_entity("gui_resource_manager", 0));
    ASSERT_NE(manager, nullptr);
  }

  // A real IMAGE entity holding a 5 × 3 PNG.
  ResourceEntity* start_image(int32_t id, const char* type = "IMAGE") {
    auto packed = texture_forms::raw_resource(texture_forms::png(5, 3, 1), "ui.png");
    packed->set_name(type);
    // Building a std::string makes this a comparison of characters, not of pointers. Any type but
    // IMAGE starts a resource_TEXTURE entity around the same PNG bytes.
    return resource_test::start_resource_entity<ResourceEntity>(
        world, type == std::string("IMAGE") ? "resource_IMAGE" : "resource_TEXTURE", id,
        std::move(packed));
  }

  // Plays the resource manager's part: posts resource_loaded as if from the resource with that id,
  // then runs frames so that the message has been handled on return. With a null entity the
  // message carries the id but no resource_ptr.
  void deliver(ResourceEntity* entity, int32_t id) {
    auto* msg = new Message;
    msg->set_int_var("resource_id", id);
    if (entity) msg->set_pointer_var("resource_ptr", entity);
    world.post("resource_loaded", "gui_resource_manager", 0, msg, "resource", id);
    world.frames();
  }

  resource_test::World world;
  // Both pointers refer to entities living in the world; the fixture deletes neither.
  resource_test::Recorder* resources = nullptr;
  GUIResourceManagerEntity* manager = nullptr;
};

// Two requests for one id share one entry and one load. The entry counts its users, and the image
// is dropped when the count falls from 1 to 0, not before.
TEST_F(GUIResourceManagerMessages, RequestsAreSharedAndLastReleaseRemovesTheEntry) {
  manager->request_image(40);
  manager->request_image(40);
  // Requests travel as messages, so frames must run before the recorder can have them.
  world.frames();
  const auto asked = resources->of_type("request_resource_load");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].get_int_var("id"), 40);
  EXPECT_EQ(manager->get_entries().at(40).users, 2);
  EXPECT_FALSE(manager->is_image_loaded(40));

  ResourceEntity* image = start_image(40);
  ASSERT_NE(image, nullptr);
  // Drops what starting the image logged, so the line looked for below belongs to the delivery.
  world.logger.take();
  // The image was started by hand and never had the manager as a parent. Being told to drop that
  // parent therefore makes it log a complaint, which is how the test can see that the manager sent
  // the message.
  deliver(image, 40);
  ASSERT_TRUE(manager->is_image_loaded(40));
  const CountedPtr<Image> loaded = manager->get_image_texture(40);
  ASSERT_TRUE(loaded);
  uint32_t width = 0, height = 0;
  loaded->get_size(width, height);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 3u);
  // The entity was told to let go of the manager.
  EXPECT_TRUE(
      resource_test::World::contains(world.log_lines(),
                                     "Trying to deparent resource 40 from an unknown parent! - "
                                     "gui_resource_manager"));

  // Users go from 2 to 1, so the image stays.
  manager->release_image(40);
  EXPECT_TRUE(manager->is_image_loaded(40));
  // Users go from 1 to 0. The entry is erased, and later lookups give a null pointer.
  manager->release_image(40);
  EXPECT_FALSE(manager->is_image_loaded(40));
  EXPECT_TRUE(manager->get_entries().empty());
  EXPECT_FALSE(manager->get_image_texture(40));
}

// Three deliveries without a request before them. Each must leave the entries empty, even the
// first, which brings a valid image.
TEST_F(GUIResourceManagerMessages, DeliveriesOutsideTheRequests) {
  struct Case {
    const char* what;
    int32_t id;
    const char* type;  // null: no entity pointer
    // Whether the entity is expected to be told to let go of the manager.
    bool unparented;
    // Text expected in the log, or null where the case checks for none.
    const char* logged;
  };
  const Case cases[] = {
      {"image nobody asked for", 41, "IMAGE", true, nullptr},
      {"texture", 42, "TEXTURE", false, "GUI Resource Manager got an invalid resource"},
      {"no pointer", 43, nullptr, false, "without its resource"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceEntity* entity = c.type ? start_image(c.id, c.type) : nullptr;
    if (c.type) {
      ASSERT_NE(entity, nullptr);
    }
    world.logger.take();
    deliver(entity, c.id);
    const std::vector<std::string> lines = world.log_lines();
    EXPECT_EQ(resource_test::World::contains(lines,
                                             "Trying to deparent resource " + std::to_string(c.id)),
              c.unparented);
    if (c.logged) {
      EXPECT_TRUE(resource_test::World::contains(lines, c.logged));
    }
    EXPECT_FALSE(manager->is_image_loaded(c.id));
    EXPECT_TRUE(manager->get_entries().empty());
  }
  // Asking whether an image is loaded makes no entry and no request.
  EXPECT_FALSE(manager->is_image_loaded(99));
  EXPECT_FALSE(manager->get_image_texture(99));
  // Gives a request posted by the two lookups above time to reach the recorder, so that the count
  // of 0 means something.
  world.frames();
  EXPECT_TRUE(manager->get_entries().empty());
  EXPECT_EQ(resources->count("request_resource_load"), 0u);
}

// A failure message neither erases the entry nor touches its user count. The image just stays not
// loaded.
TEST_F(GUIResourceManagerMessages, FailedLoadLeavesTheEntryWaiting) {
  manager->request_image(44);
  auto* failed = new Message;
  failed->set_int_var("resource_id", 44);
  world.post("resource_load_failed", "gui_resource_manager", 0, failed, "resource", 44);
  world.frames();
  // Asserted first, because at(44) below throws if the entry is missing.
  ASSERT_EQ(manager->get_entries().count(44), 1u);
  EXPECT_FALSE(manager->is_image_loaded(44));
  EXPECT_EQ(manager->get_entries().at(44).users, 1);
}

}  // namespace
