/*
 * Builds a world in which the texture manager runs against a recording renderer, with a recorder
 * in the resource manager's place. A test calls the manager, runs frames until its load requests
 * reach the recorder, reads them back with requests or last_request, and answers with deliver,
 * which sends a resource entity together with the request's metadata. That metadata carries the
 * request id, so an answer has to be built from a request that was really sent. Until a test
 * delivers something, a requested texture stays pending.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/support/recording_renderizer.h"

// The texture manager on the recording back end in a world whose resource
// manager is a recorder: the test sees every request and delivers the
// resources itself, from real TEXTURE entities.
class TextureManagerFixture : public ::testing::Test {
 protected:
  // Listed TEXTURE resources, a listed MESH and the name-resolution rows.
  static constexpr int32_t kGrass = 12, kRock = 13, kMesh = 20, kTreePng = 15, kTreeDds = 16;

  void SetUp() override {
    RecordingRenderizer::install_factory();
    // Has to follow install_factory, because the cast below relies on the created renderer being a
    // RecordingRenderizer.
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    recording = static_cast<RecordingRenderizer*>(renderer.get());
    register_2d_resource_types(*world.manager);
    resources = world.add_recorder("resource_manager", 0);
    resource_test::start_list_manager(world);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    manager = TextureManager::get_singleton_instance();
    ASSERT_NE(manager, nullptr);
    world.frames(1);
  }
  void TearDown() override {
    // The entities go while the renderer still exists, since the texture manager among them works
    // on it.
    world.system.reset();
    renderer.reset();
  }

  void post_list() {
    resource_test::post_list(world, {{kGrass, "grass", "TEXTURE", "grass.png"},
                                     {kRock, "rock", "TEXTURE", "rock.dds"},
                                     {kMesh, "hut", "MESH", "hut.msh"},
                                     {kTreePng, "tree png", "TEXTURE", "tree.png"},
                                     {kTreeDds, "tree dds", "TEXTURE", "tree.dds"}});
  }

  // Steps the world first and then closes the renderer's frame, so work that the manager queued in
  // this step is there when end_frame runs.
  void frame() {
    world.frame(20);
    renderer->end_frame();
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }

  std::vector<Message> requests() const { return resources->of_type("request_resource_load"); }

  // Gives 0 when the variable is missing or is not 8 bytes long. A reload also sends id 0, so 0
  // alone does not show which of these happened.
  static uint64_t request_id_of(const Message& request) {
    int32_t size = 0;
    const void* bytes = request.metadata.get_data_var("request_id", size);
    uint64_t id = 0;
    if (bytes && size == 8) std::memcpy(&id, bytes, 8);
    return id;
  }

  // A TEXTURE entity of a small PNG, as the resource manager makes it.
  ResourceTexture* make_resource(int32_t id, uint8_t seed = 1) {
    texture_forms::PngForm form;
    form.frames = {texture_forms::png(4, 4, seed)};
    return resource_test::start_resource_entity<ResourceTexture>(
        world, "resource_TEXTURE", id,
        texture_forms::raw_resource(form.bytes(), "grass.png", "grass " + std::to_string(id)));
  }

  // "resource_loaded" of `entity` answering `request`, from the entity.
  void deliver(Entity* entity, const Message& request) {
    auto* note = new Message;
    note->set_int_var("resource_id", request.get_int_var("id"));
    note->set_pointer_var("resource_ptr", entity);
    note->metadata = request.metadata;
    world.post("resource_loaded", "texture_manager", 0, note, "resource",
               request.get_int_var("id"));
    // Steps only the world, so no renderer frame ends between the delivery and the checks that
    // follow.
    world.frames(1);
  }

  // The last request sent for `id`, after the next batch.
  Message last_request(int32_t id) {
    // Two frames are needed because a new request is sent at the second one. When nothing matches,
    // the returned message is empty and its request id reads as 0.
    frames(2);
    Message found;
    for (const Message& m : requests()) {
      if (m.get_int_var("id") == id) found = m;
    }
    return found;
  }

  std::unique_ptr<Renderizer> renderer;
  RecordingRenderizer* recording = nullptr;
  resource_test::World world;
  resource_test::Recorder* resources = nullptr;
  TextureManager* manager = nullptr;
};
