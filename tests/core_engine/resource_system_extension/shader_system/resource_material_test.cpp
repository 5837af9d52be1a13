// MATERIAL resource entities without the resource manager: the error
// material, and the notice that reaches the shader manager inside the call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_fixture.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"

namespace {

// Adds the material entity type to a world that the base fixture sets up, so each test can create
// resource entities without a resource manager.
class ResourceMaterialTest : public ShaderManagerFixture {
 protected:
  void SetUp() override {
    ShaderManagerFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before world.manager is used.
    if (HasFatalFailure()) return;
    world.manager->register_entity_type("resource_MATERIAL", &ResourceMaterial::create);
  }
  // Settled: the frame of its creation has run.
  ResourceMaterial* dummy(int32_t id) {
    // Entities are created by type name, so this relies on the registration done in SetUp.
    auto* made = resource_test::start_resource_entity<ResourceMaterial>(world, "resource_MATERIAL",
                                                                        id, nullptr);
    world.frames();
    return made;
  }
};

TEST_F(ResourceMaterialTest, DummyHoldsTheErrorMaterial) {
  ResourceMaterial* entity = dummy(41);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_type(), "MATERIAL");
  EXPECT_EQ(entity->get_version(), 0u);
  EXPECT_EQ(entity->get_resource_id(), 41);
  EXPECT_EQ(entity->get_description(), "error material");
  const MaterialInfo& info = entity->get_material_info();
  // The three variables are shader, name and properties, each checked below. The shader name is
  // empty and the property array exists but has no elements.
  EXPECT_EQ(info.get_var_count(), 3u);
  EXPECT_EQ(info.get_str_var("shader"), "");
  EXPECT_EQ(info.get_str_var("name"), "error material");
  EXPECT_EQ(info.get_var_type("properties"), DynamicDataStruct::T_DDS_ARRAY);
  EXPECT_TRUE(info.get_dynamic_data_struct_array_var("properties").empty());
  EXPECT_FALSE(entity->get_snapshot());
}

TEST_F(ResourceMaterialTest, ShaderManagerHearsAtOnceOtherParentsThroughTheirQueue) {
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  std::vector<Message> heard;
  // The handler copies the message, so its fields can still be examined after the notifying call
  // has returned.
  manager->add_function_handler("resource_loaded",
                                [&](Entity*, Message* msg) { heard.push_back(*msg); });
  resource_test::Recorder* other = world.add_recorder("material_parent", 0);
  ResourceMaterial* entity = dummy(42);
  ASSERT_NE(entity, nullptr);
  DynamicDataStruct metadata;
  metadata.set_int_var("slot", 5);

  // No frame runs between this call and the size check, so a notice that was merely queued would
  // leave heard empty and fail the test.
  entity->notify_parent_loaded("shader_manager", 0, metadata);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_STREQ(heard[0].get_type(), "resource_loaded");
  EXPECT_EQ(heard[0].get_int_var("resource_id"), 42);
  EXPECT_EQ(heard[0].get_str_var("resource_name"), "MATERIAL");
  EXPECT_EQ(heard[0].get_str_var("resource_description"), "error material");
  EXPECT_EQ(heard[0].get_pointer_var("resource_ptr"), static_cast<void*>(entity));
  EXPECT_EQ(heard[0].metadata.get_int_var("slot"), 5);
  EXPECT_EQ(heard[0].options, static_cast<uint32_t>(Message::MO_RETURN_IF_NO_RECIPIENT));
  EXPECT_STREQ(heard[0].get_sender_name(), "resource");

  // The same call for a different parent takes the queued way: the recorder counts 0 right after
  // it and 1 once frames have run.
  entity->notify_parent_loaded("material_parent", 0, metadata);
  EXPECT_EQ(other->count("resource_loaded"), 0u);
  world.frames();
  EXPECT_EQ(other->count("resource_loaded"), 1u);
  // Still one entry after the frames: the direct notice was not queued as well, and the other
  // parent's notice did not reach the manager.
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(ResourceMaterialTest, WithoutAShaderManagerTheNoticeIsSent) {
  // A plain recorder carries the shader manager's name here. Since start() is not called,
  // get_instance() stays null and the notice has to arrive through the queue, during the frames.
  resource_test::Recorder* stand_in = world.add_recorder("shader_manager", 0);
  ResourceMaterial* entity = dummy(43);
  ASSERT_NE(entity, nullptr);
  ASSERT_EQ(ShaderManager::get_instance(), nullptr);
  entity->notify_parent_loaded("shader_manager", 0, DynamicDataStruct());
  EXPECT_EQ(stand_in->count("resource_loaded"), 0u);
  world.frames();
  EXPECT_EQ(stand_in->count("resource_loaded"), 1u);
}

}  // namespace
