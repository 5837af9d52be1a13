// The material layers of a body's parts, part colours, textures and the
// dump, with layer materials by id from the real shader manager and
// textures from a texture manager made by the real entity system.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/objects/body/bindable_object.h"
#include "game_engine/objects/body/object_body.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_fixture.h"
#include "tests/game_engine/objects/body/body_fixture.h"
#include "tests/support/memory_material_parameters.h"

namespace {

constexpr int32_t kArmour = 70, kCloth = 71, kSkinTexture = 72;

// Textures as the body asks for them: each resource gets id 500 + resource.
class CountingTextureManager : public TextureManager {
 public:
  uint32_t get_texture(int32_t resource_id, int32_t priority) override {
    requests.emplace_back(resource_id, priority);
    return static_cast<uint32_t>(500 + resource_id);
  }
  std::vector<std::pair<int32_t, int32_t>> requests;
};

// The tint as four components, for comparing.
std::vector<float> color_of(const IMaterial& material) {
  auto* v = MaterialParameter::as_kind1(body_test::parameter_of(material, "MaterialColor"));
  if (!v) return {};
  const Vector4D c = v->get_value();
  return {c.x, c.y, c.z, c.w};
}

// A material that takes a tint and a texture; each body mesh surface gets
// this one, shared.
CountedPtr<IMaterial> tinted() {
  return body_test::CopyingMaterial::make(
      "tinted",
      {CountedPtr<MaterialParameter>::adopt(
           new MemoryVectorParameter("MaterialColor", Vector4D(1, 1, 1, 1))),
       CountedPtr<MaterialParameter>::adopt(new MemoryTextureParameter("DiffuseMap", 0))});
}

class PartLayersTest : public ShaderManagerFixture {
 protected:
  void SetUp() override {
    ShaderManagerFixture::SetUp();
    resource_test::start_list_manager(world);
    resource_test::post_list(world, {resource_test::ListRow(kArmour, "armour", "MATERIAL"),
                                     resource_test::ListRow(kCloth, "cloth", "MATERIAL"),
                                     resource_test::ListRow(kSkinTexture, "skin", "TEXTURE")});
    world.manager->register_entity_type("texture_manager",
                                        [] { return std::make_unique<CountingTextureManager>(); });
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    textures = dynamic_cast<CountingTextureManager*>(TextureManager::get_singleton_instance());
    ASSERT_NE(textures, nullptr);
    shaders = start();
    ASSERT_NE(shaders, nullptr);
    shared = tinted();
    for (uint32_t i = 0; i < meshes.body->get_surface_count(); ++i) {
      meshes.body->get_surface(i)->set_material(shared);
    }
    meshes.sword->get_surface(0)->set_material(shared);
    body = make();
  }
  void TearDown() override {
    body.reset();
    ShaderManagerFixture::TearDown();
  }

  std::unique_ptr<ObjectBody> make() {
    auto made = std::make_unique<ObjectBody>(graph, &owner);
    graph.get_root_node()->add_child(made->static_mesh_node, true);
    made->set_mesh(meshes.body.get(), 0);
    return made;
  }
  Surface* surface(ObjectBody& b, const char* part) {
    return b.get_mesh(0)->get_surface_by_name(part);
  }
  IMaterial* material(const char* part) { return surface(*body, part)->get_material().get(); }
  int32_t requests(int32_t id) {
    auto found = shaders->get_material_table().find(id);
    return found == shaders->get_material_table().end() ? 0 : found->second.request_count;
  }
  std::vector<std::string> warnings() { return world.logger.take_messages(ObjectBody::kModule, 1); }

  Scene::ClientSceneGraph graph;
  body_test::BodyMeshes meshes;
  body_test::RecordingOwner owner;
  CountedPtr<IMaterial> shared;
  ShaderManager* shaders = nullptr;
  CountingTextureManager* textures = nullptr;
  std::unique_ptr<ObjectBody> body;
};

TEST_F(PartLayersTest, LayersOutsideTheRangeAreLayerZeroAndEveryChangeIsPassedOn) {
  body->set_bodypart_visible(7, "torso", false);
  body->set_bodypart_material(-1, "torso", 0);
  body->set_bodypart_material_color(4, "torso", 5, RGBA_Color(9, 0, 0, 255), true);
  body->set_bodypart_material_color(2, "torso", 0, RGBA_Color(8, 0, 0, 255), false);
  body->set_bodypart_material_tempcolors(9, "legs", RGBA_Color(1, 0, 0, 255),
                                         RGBA_Color(2, 0, 0, 255));
  EXPECT_EQ(owner.parts, (std::vector<std::string>{"visible 0 torso off", "material 0 torso 0",
                                                   "color 0 torso 5 9 flag", "color 2 torso 0 8",
                                                   "temp 0 legs 1 2"}));
  const ObjectBody::PartLayers* torso = body->get_part_layers("torso");
  ASSERT_NE(torso, nullptr);
  EXPECT_FALSE(torso->layers[0].visible);
  // Which 5 is colour 1.
  EXPECT_TRUE(torso->layers[0].color_set[1]);
  EXPECT_FALSE(torso->layers[0].color_set[0]);
  EXPECT_EQ(torso->layers[0].colors[1], RGBA_Color(9, 0, 0, 255));
  EXPECT_EQ(torso->layers[2].colors[0], RGBA_Color(8, 0, 0, 255));
  EXPECT_EQ(body->get_temp_colors().layer, 0);

  // Settings for a name the body lacks are kept and apply once it has it.
  body->set_bodypart_material_color(0, "face", 0, RGBA_Color(0, 255, 0, 255), false);
  EXPECT_NE(body->get_part_layers("face"), nullptr);
  body_test::add_skinned_surface(*meshes.body, "face", {body_test::kHead}, 2.0f);
  meshes.body->get_surface(meshes.body->get_surface_count() - 1)->set_material(shared);
  body->set_mesh(meshes.body.get(), 0);
  EXPECT_EQ(color_of(*material("face")), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(color_of(*shared), (std::vector<float>{1, 1, 1, 1}));
}

TEST_F(PartLayersTest, TheTopmostShownLayerGivesThePartItsOwnCopy) {
  body->set_bodypart_material(1, "torso", kArmour);
  // Layer 1 is hidden: still the mesh's material, copied with no change.
  EXPECT_EQ(requests(kArmour), 0);
  body->set_bodypart_material_color(1, "torso", 0, RGBA_Color(255, 0, 0, 255), false);
  body->set_bodypart_visible(1, "torso", true);
  EXPECT_EQ(requests(kArmour), 1);
  IMaterial* armour_copy = material("torso");
  EXPECT_NE(armour_copy, shared.get());
  {
    CountedPtr<IMaterial> armour = shaders->get_material(kArmour);
    EXPECT_NE(armour_copy, armour.get());
    shaders->release_material(kArmour);
  }

  // Another body on the same material keeps it.
  auto other = make();
  EXPECT_EQ(surface(*other, "torso")->get_material().get(), shared.get());

  // Hiding layer 1 shows layer 0 on the mesh's own material, and gives the
  // request back.
  body->set_bodypart_visible(1, "torso", false);
  EXPECT_EQ(requests(kArmour), 0);
  EXPECT_NE(material("torso"), shared.get());
  EXPECT_EQ(color_of(*material("torso")), (std::vector<float>{1, 1, 1, 1}));
  // The same flag again rebuilds nothing.
  IMaterial* own = material("torso");
  body->set_bodypart_visible(1, "torso", false);
  EXPECT_EQ(material("torso"), own);

  // Switching layers while shown moves the request.
  body->set_bodypart_material(0, "torso", kCloth);
  EXPECT_EQ(requests(kCloth), 1);
  body->set_bodypart_material(0, "torso", kArmour);
  EXPECT_EQ(requests(kCloth), 0);
  EXPECT_EQ(requests(kArmour), 1);
  // A texture id is no material: the part's own material, nothing held.
  body->set_bodypart_material(0, "torso", kSkinTexture);
  EXPECT_EQ(requests(kArmour), 0);
  EXPECT_EQ(requests(kSkinTexture), 0);
  EXPECT_EQ(color_of(*material("torso")), (std::vector<float>{1, 1, 1, 1}));
  body->set_bodypart_material(0, "torso", kArmour);
  // The body gives it back when it goes.
  body.reset();
  EXPECT_EQ(requests(kArmour), 0);
}

TEST_F(PartLayersTest, NoShownLayerHidesThePartAndLogsOncePerRebuild) {
  warnings();
  body->set_bodypart_visible(0, "legs", false);
  EXPECT_EQ(warnings(), std::vector<std::string>{
                            "No visible layer found in 'legs' while updating multimaterials"});
  EXPECT_FALSE(surface(*body, "legs")->visible);
  body->set_bodypart_visible(3, "legs", true);
  EXPECT_TRUE(warnings().empty());
  EXPECT_TRUE(surface(*body, "legs")->visible);
  // A part the body lacks logs nothing.
  body->set_bodypart_visible(0, "wings", false);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(PartLayersTest, TheTemporaryPairIsOneForTheWholeBody) {
  body->set_bodypart_material_color(0, "torso", 0, RGBA_Color(0, 0, 255, 255), false);
  body->set_bodypart_material_tempcolors(0, "torso", RGBA_Color(255, 0, 0, 255),
                                         RGBA_Color(0, 255, 0, 255));
  EXPECT_EQ(color_of(*material("torso")), (std::vector<float>{1, 0, 0, 1}));
  // The pair moves to the legs: the torso shows its own colour again.
  body->set_bodypart_material_tempcolors(0, "legs", RGBA_Color(0, 255, 0, 255),
                                         RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(color_of(*material("torso")), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(color_of(*material("legs")), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(body->get_temp_colors().part, "legs");
  // The layer's own colours stay as they were.
  EXPECT_FALSE(body->get_part_layers("legs")->layers[0].color_set[0]);
}

TEST_F(PartLayersTest, BoundObjectsAreParts) {
  body->set_bodypart_material(0, "sword", kArmour);
  body->set_bodypart_material_color(0, "sword", 0, RGBA_Color(10, 20, 30, 255), false);
  // Applied by the bind: the object holds the request.
  body->set_bindable_object("sword", meshes.sword.get(), "grip_right");
  BindableObject* sword = body->get_bindable_objects().find("sword");
  ASSERT_NE(sword, nullptr);
  EXPECT_EQ(sword->get_material_id(), kArmour);
  EXPECT_EQ(requests(kArmour), 1);
  EXPECT_EQ(sword->get_color(), RGBA_Color(10, 20, 30, 255));

  warnings();
  body->set_bodypart_visible(0, "sword", false);
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_FALSE(static_cast<Scene::Node*>(sword->get_node())->is_visible());
  // A new body mesh leaves the bound object as it was.
  body->set_mesh(meshes.body.get(), 0);
  EXPECT_FALSE(static_cast<Scene::Node*>(sword->get_node())->is_visible());
  body->set_bodypart_visible(0, "sword", true);
  EXPECT_TRUE(static_cast<Scene::Node*>(sword->get_node())->is_visible());

  // With a remembered colour the object's colour is set instead.
  body->set_bindable_object_color("sword", RGBA_Color(1, 1, 1, 255), false);
  body->set_bodypart_material_color(0, "sword", 1, RGBA_Color(200, 0, 0, 255), false);
  EXPECT_EQ(sword->get_color(), RGBA_Color(200, 0, 0, 255));
  EXPECT_FALSE(body->get_part_layers("sword")->layers[0].color_set[1]);
  body->remove_bindable_object("sword", true);
  EXPECT_EQ(requests(kArmour), 0);
}

TEST_F(PartLayersTest, PartColoursGoIntoTheBodysOwnCopyOrAreRemembered) {
  auto other = make();
  body->set_bodypart_color("torso", RGBA_Color(255, 0, 0, 255), false);
  EXPECT_EQ(color_of(*material("torso")), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(color_of(*shared), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(surface(*other, "torso")->get_material().get(), shared.get());
  // A rebuild of the part keeps the tint while no layer colour replaces it.
  body->set_bodypart_visible(1, "torso", true);
  EXPECT_EQ(color_of(*material("torso")), (std::vector<float>{1, 0, 0, 1}));
  body->set_bodypart_material_color(1, "torso", 0, RGBA_Color(0, 0, 255, 255), false);
  EXPECT_EQ(color_of(*material("torso")), (std::vector<float>{0, 0, 1, 1}));

  // Remember only: nothing changes now; a bind of that name takes it.
  body->set_bodypart_color("legs", RGBA_Color(0, 255, 0, 255), true);
  EXPECT_EQ(surface(*body, "legs")->get_material().get(), shared.get());
  // A material without the tint remembers as well.
  surface(*body, "legs")->set_material(body_test::CopyingMaterial::make("plain", {}));
  body->set_bodypart_color("legs", RGBA_Color(0, 0, 255, 255), false);

  body->set_bindable_object("cape", meshes.cape.get(), "");
  body->set_bodypart_color("cape", RGBA_Color(7, 7, 7, 255), true);
  EXPECT_EQ(body->get_bindable_object_color("cape"), RGBA_Color(7, 7, 7, 255));
  // Unknown names do nothing.
  body->set_bodypart_color("wings", RGBA_Color(7, 7, 7, 255), false);
  EXPECT_EQ(body->get_bindable_object_color("wings"), RGBA_Color(0, 0, 0, 255));
}

TEST_F(PartLayersTest, TexturesComeFromTheTextureManager) {
  EXPECT_EQ(body->set_bodypart_texture("torso", "DiffuseMap", kSkinTexture), 500 + kSkinTexture);
  EXPECT_EQ(textures->requests.size(), 1u);
  EXPECT_EQ(textures->requests[0].first, kSkinTexture);
  auto* map =
      MaterialParameter::as_resource(body_test::parameter_of(*material("torso"), "DiffuseMap"));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->get_texture_id(), 500 + kSkinTexture);
  // Its own copy: the shared material keeps no texture.
  EXPECT_EQ(MaterialParameter::as_resource(body_test::parameter_of(*shared, "DiffuseMap"))
                ->get_texture_id(),
            -1);

  // A rebuild of the part keeps it.
  body->set_bodypart_material_color(0, "torso", 0, RGBA_Color(0, 0, 255, 255), false);
  map = MaterialParameter::as_resource(body_test::parameter_of(*material("torso"), "DiffuseMap"));
  EXPECT_EQ(map->get_texture_id(), 500 + kSkinTexture);

  // Below 1: no texture asked, and the part's combined material again.
  EXPECT_EQ(body->set_bodypart_texture("torso", "", 0), 0);
  EXPECT_EQ(textures->requests.size(), 1u);
  map = MaterialParameter::as_resource(body_test::parameter_of(*material("torso"), "DiffuseMap"));
  EXPECT_EQ(map->get_texture_id(), -1);
  EXPECT_EQ(owner.parts, (std::vector<std::string>{"texture torso DiffuseMap 72",
                                                   "color 0 torso 0 0", "texture torso  0"}));

  // The first surface of a bound object, on a copy of its material.
  body->set_bindable_object("sword", meshes.sword.get(), "grip_right");
  body->set_bodypart_texture_id("sword", "DiffuseMap", 9);
  Surface* blade = body->get_bindable_objects().find("sword")->get_mesh()->get_surface(0);
  EXPECT_NE(blade->get_material().get(), shared.get());
  EXPECT_EQ(
      MaterialParameter::as_resource(body_test::parameter_of(*blade->get_material(), "DiffuseMap"))
          ->get_texture_id(),
      9);
  // An empty parameter name: a material the shader manager makes for the
  // texture.
  recording->shader_factory = [] { return CountedPtr<IShader>::adopt(new MemoryShader("", {})); };
  body->set_bodypart_texture_id("legs", "", 12);
  ASSERT_NE(material("legs"), shared.get());
  EXPECT_EQ(material("legs")->get_name(), "material.basic");
  // Unknown names do nothing.
  body->set_bodypart_texture_id("wings", "DiffuseMap", 9);
}

TEST_F(PartLayersTest, TheDumpListsPartsLayersAndBoundObjects) {
  body->set_bodypart_material(2, "torso", 0);
  body->set_bodypart_material_color(0, "torso", 1, RGBA_Color(0x12, 0x34, 0x56, 0x78), false);
  body->set_bindable_object("sword", meshes.sword.get(), "grip_right");
  std::ostringstream narrow, wide;
  body->dump(narrow, false);
  body->dump(wide, true);
  const std::string n = narrow.str(), w = wide.str();
  EXPECT_NE(n.find("  sword (BINDABLE)"), std::string::npos) << n;
  EXPECT_NE(n.find("  legs\n"), std::string::npos) << n;
  EXPECT_NE(n.find("    layer 0: visible, material 0, colors ffffffff 12345678"), std::string::npos)
      << n;
  // Only the wide form lists hidden layers and materials.
  EXPECT_EQ(n.find("layer 2"), std::string::npos) << n;
  EXPECT_NE(w.find("    layer 2: hidden, material 0"), std::string::npos) << w;
  EXPECT_NE(w.find("bone 'grip_right'"), std::string::npos) << w;
  EXPECT_NE(w.find("skin tone ffffffff"), std::string::npos) << w;
  // Without a stream: standard output.
  testing::internal::CaptureStdout();
  body->dump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), n);
}

}  // namespace
