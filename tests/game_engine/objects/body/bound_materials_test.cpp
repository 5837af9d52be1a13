// Materials given to bound objects through the real shader manager, with
// ids typed by a real resource list.
#include <gtest/gtest.h>

#include <memory>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/objects/body/bindable_object.h"
#include "game_engine/objects/body/object_body.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_fixture.h"
#include "tests/game_engine/objects/body/body_fixture.h"
#include "tests/support/memory_material.h"

namespace {

constexpr int32_t kArmourMaterial = 50, kOtherMaterial = 51, kTexture = 60;

class BoundMaterialsTest : public ShaderManagerFixture {
 protected:
  void SetUp() override {
    ShaderManagerFixture::SetUp();
    resource_test::start_list_manager(world);
    resource_test::post_list(world, {resource_test::ListRow(kArmourMaterial, "armour", "MATERIAL"),
                                     resource_test::ListRow(kOtherMaterial, "other", "MATERIAL"),
                                     resource_test::ListRow(kTexture, "skin", "TEXTURE")});
    own = CountedPtr<IMaterial>(MemoryMaterial::make("opaque", {}).get());
    meshes.sword->get_surface(0)->set_material(own);
    shaders = start();
    ASSERT_NE(shaders, nullptr);
    ASSERT_TRUE(shaders->is_material_resource(kArmourMaterial));
    body = std::make_unique<ObjectBody>(graph, nullptr);
    graph.get_root_node()->add_child(body->static_mesh_node, true);
    body->set_mesh(meshes.body.get(), 0);
  }
  void TearDown() override {
    body.reset();
    ShaderManagerFixture::TearDown();
  }

  // The material of the bound object's only surface.
  IMaterial* bound_material(const char* name) {
    BindableObject* object = body->get_bindable_objects().find(name);
    return object ? object->get_mesh()->get_surface(0)->get_material().get() : nullptr;
  }
  IMaterial* sword_own() { return own.get(); }
  int32_t requests(int32_t id) {
    auto found = shaders->get_material_table().find(id);
    return found == shaders->get_material_table().end() ? 0 : found->second.request_count;
  }

  Scene::ClientSceneGraph graph;
  body_test::BodyMeshes meshes;
  CountedPtr<IMaterial> own;
  ShaderManager* shaders = nullptr;
  std::unique_ptr<ObjectBody> body;
};

TEST_F(BoundMaterialsTest, ARememberedMaterialIsAppliedOnTheNextBindOnly) {
  // A texture id is no material: ignored, nothing remembered.
  body->set_bindable_object_material("shield", kTexture, true);
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  EXPECT_EQ(bound_material("shield"), sword_own());
  body->remove_bindable_object("shield", false);

  body->set_bindable_object_material("shield", kArmourMaterial, true);
  EXPECT_EQ(requests(kArmourMaterial), 0);
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  ASSERT_NE(bound_material("shield"), nullptr);
  EXPECT_NE(bound_material("shield"), sword_own());
  EXPECT_EQ(requests(kArmourMaterial), 1);
  IMaterial* armour = bound_material("shield");
  // Replacing the mesh keeps the object's material.
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  EXPECT_EQ(bound_material("shield"), armour);

  // Applied once: the next bind shows the mesh's own material, and the
  // removed object gave its request back.
  body->remove_bindable_object("shield", false);
  EXPECT_EQ(requests(kArmourMaterial), 0);
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  EXPECT_EQ(bound_material("shield"), sword_own());
}

TEST_F(BoundMaterialsTest, AMaterialForABoundObjectIsAppliedAtOnce) {
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  body->set_bindable_object_material("shield", kOtherMaterial, false);
  EXPECT_NE(bound_material("shield"), sword_own());
  EXPECT_EQ(requests(kOtherMaterial), 1);
  // A non-material id changes nothing.
  IMaterial* other = bound_material("shield");
  body->set_bindable_object_material("shield", kTexture, false);
  EXPECT_EQ(bound_material("shield"), other);
  // Another material gives the first one's request back.
  body->set_bindable_object_material("shield", kArmourMaterial, false);
  EXPECT_EQ(requests(kOtherMaterial), 0);
  EXPECT_EQ(requests(kArmourMaterial), 1);
  // Id 0 puts back the mesh's own.
  body->set_bindable_object_material("shield", 0, false);
  EXPECT_EQ(bound_material("shield"), sword_own());
  EXPECT_EQ(requests(kArmourMaterial), 0);

  // Remember only, though bound: applied by the next bind, forgotten with
  // forget.
  body->set_bindable_object_material("shield", kArmourMaterial, true);
  EXPECT_EQ(bound_material("shield"), sword_own());
  body->remove_bindable_object("shield", true);
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  EXPECT_EQ(bound_material("shield"), sword_own());
  body->get_bindable_objects().clear();
}

}  // namespace
