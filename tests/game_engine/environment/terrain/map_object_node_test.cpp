// Map-object nodes over the real mesh manager (its MESH resources delivered
// by real resource entities) and a real scene graph, on the recording back
// end: slots, readiness, look-up by id, hiding, collision volumes, the
// world map's hours, and the dynamic objects' operations.
#include "game_engine/environment/terrain/map_object_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "core_engine/scene/logic/physics_processor/collision_group.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/environment/terrain/types/mapobject_instance.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "tests/game_engine/environment/terrain/map_object_fixtures.h"
#include "tests/support/recording_renderizer.h"

namespace Terrain {
namespace map_object_node_test {

namespace mo = map_object_fixtures;

// Each test runs against one mesh manager entity, one scene graph and one shared two-mesh
// template. Nodes made through `make` belong to `nodes`, so a test ends a node's life by popping
// or clearing that vector, and the raw pointers it was given are dead from then on.
class MapObjectNodes : public ::testing::Test {
 protected:
  // The entity types have to be registered before `initialize_entity` can create the mesh manager
  // by its type name, and the singleton is read only after that. ASSERT rather than EXPECT,
  // because nothing further can run without a renderer or a manager.
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    world.manager->register_entity_type("resource_MESH", &ResourceMesh::create);
    world.manager->register_entity_type("resource_TEXTURE", &ResourceTexture::create);
    world.manager->register_entity_type("mesh_manager", &MeshManager::create);
    world.manager->register_entity_type("world_map",
                                        [] { return std::make_unique<mo::HourWorldMap>(); });
    world.add_recorder("resource_manager", 0);
    world.manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    meshes = MeshManager::get_singleton_instance();
    ASSERT_NE(meshes, nullptr);
    world.frames();
    templ = mo::two_mesh_template();
  }
  // A node gives its mesh back when it dies, so the nodes go while the mesh manager's world still
  // stands, and the renderer goes last.
  void TearDown() override {
    nodes.clear();
    world.system.reset();
    renderer.reset();
  }

  // A placement of the template with map-object id `id`.
  CountedPtr<MapobjectInstance> placement(uint32_t id) {
    auto data = CountedPtr<MapobjectInstance>::adopt(new MapobjectInstance);
    data->set_template_id(mo::kTemplate);
    data->set_id(id);
    data->set_base_template(templ.get());
    return data;
  }
  MapObjectNode* make(uint32_t id, MapObjectNodeOwner* owner) {
    // The fixture keeps no reference to the placement, whose pointer is a temporary. The returned
    // node stays where it is when the vector grows, since only the unique_ptrs move.
    nodes.push_back(std::make_unique<MapObjectNode>(placement(id).get(), owner, &graph));
    return nodes.back().get();
  }
  // Until the mesh manager has announced its meshes.
  void announce() {
    for (int i = 0; i < 5; ++i) world.frame(20);
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  MeshManager* meshes = nullptr;
  Scene::SceneGraph graph{false, 32.0f, 0, 0, 256, 256, 8};
  CountedPtr<MapobjectTemplate> templ;
  std::vector<std::unique_ptr<MapObjectNode>> nodes;
};

TEST_F(MapObjectNodes, ReadyOnceTheMissingMeshArrives) {
  mo::RecordingOwner owner;
  // Slot 0 has its mesh from the start and slot 1 waits for a mesh resource, so the node is
  // unready although one of its two slots is filled.
  MapObjectNode* node = make(0x01020080u, &owner);
  int loaded_signals = 0;
  node->get_loaded_signal().connect([&] { ++loaded_signals; });
  ASSERT_EQ(node->get_mesh_count(), 2u);
  EXPECT_NE(node->get_mesh(0), nullptr);
  EXPECT_EQ(node->get_mesh_if_exists(1), nullptr);
  EXPECT_FALSE(node->is_loaded());
  EXPECT_EQ(owner.ready, 0);
  EXPECT_EQ(node->get_template_id(), mo::kTemplate);
  // The template's matrix on each slot.
  EXPECT_FLOAT_EQ(node->get_mesh_transform(1).m[12], 0.25f);

  mo::deliver_mesh(world, mo::kMeshResource, 0.5f);
  announce();
  EXPECT_TRUE(node->is_loaded());
  EXPECT_NE(node->get_mesh_if_exists(1), nullptr);
  EXPECT_EQ(owner.ready, 1);
  EXPECT_EQ(loaded_signals, 1);
  // A second placement finds the mesh in and is ready at once.
  MapObjectNode* other = make(0x01020100u, &owner);
  EXPECT_TRUE(other->is_loaded());
  EXPECT_EQ(owner.ready, 2);
  // Further frames must not report a node again: the count stays at one for each node, 2 in all.
  announce();
  EXPECT_EQ(owner.ready, 2);
}

TEST_F(MapObjectNodes, FoundByIdWhileAlive) {
  MapObjectNode* kept = make(0x00010080u, nullptr);
  MapObjectNode* gone = make(0x00010100u, nullptr);
  EXPECT_EQ(MapObjectNode::find_by_id(0x00010080u), kept);
  EXPECT_EQ(MapObjectNode::find_by_id(0x00010100u), gone);
  // `gone` was made last, so this destroys it. The look-up has to forget it at that moment, or it
  // would hand out a dangling pointer, and it must leave the entry of `kept` alone.
  nodes.pop_back();
  EXPECT_EQ(MapObjectNode::find_by_id(0x00010100u), nullptr);
  EXPECT_EQ(MapObjectNode::find_by_id(0x00010080u), kept);
  EXPECT_EQ(MapObjectNode::find_by_id(0x7fu), nullptr);
}

TEST_F(MapObjectNodes, HideAndShowSlots) {
  MapObjectNode* node = make(1u, nullptr);
  // No mesh is delivered in this test, so visibility and names are answered even while slot 1 is
  // still empty. `hide` acts on both slots and `show_slot` on one.
  node->hide(true);
  EXPECT_FALSE(node->is_mesh_visible(0));
  EXPECT_FALSE(node->is_mesh_visible(1));
  node->hide(false);
  node->show_slot(1, false);
  EXPECT_TRUE(node->is_mesh_visible(0));
  EXPECT_FALSE(node->is_mesh_visible(1));
  EXPECT_EQ(node->get_dob_name(0), "door");
  EXPECT_EQ(node->get_dob_name(1), "gate");
  // Past the two slots the name is empty rather than an error.
  EXPECT_EQ(node->get_dob_name(5), "");
  EXPECT_FALSE(node->trigger_event(3));
}

TEST_F(MapObjectNodes, CollisionAreasBecomeTheRegionsVolumes) {
  MapObjectNode* node = make(1u, nullptr);
  mo::deliver_mesh(world, mo::kMeshResource, 0.5f);
  announce();
  ASSERT_TRUE(node->is_loaded());
  std::vector<Volume*> found;
  MeshUtils::get_influence_volumes("COLLISION", *meshes->get_mesh(mo::kMeshResource), found);
  // Gives back the use that `get_mesh` took for the look-up above. From here on only the size of
  // `found` matters, not its pointers.
  meshes->release_mesh(mo::kMeshResource);
  // Volumes found in the delivered mesh come on top of the fixed 2, so the total follows whatever
  // that mesh contains.
  const size_t expected = 2 + found.size();

  auto region = CountedPtr<RegionBase>::adopt(new RegionBase);
  // Counted beforehand, so that only the children added by unpacking are compared.
  const size_t children = node->get_child_count();
  node->unpack_collisions(*region);
  const CountedPtr<Scene::CollisionGroup> group = region->get_collision_group();
  ASSERT_EQ(group->size(), expected);
  EXPECT_EQ(node->get_child_count(), children + expected);
  Volume* source = templ->get_mesh_object(0)->get_influence_areas()->get_area(0)->volume.get();
  for (Scene::CollisionVolumeNode* volume : group->get_nodes()) {
    EXPECT_EQ(volume->get_parent(), node);
    ASSERT_NE(dynamic_cast<Scene::StaticCollisionVolumeNode*>(volume), nullptr);
    // The template is shared between placements. Each volume node therefore owns a volume that is
    // not the template's, and destroying the node leaves the template's volume in place.
    EXPECT_TRUE(volume->owns_original_volume());
    EXPECT_NE(volume->get_original_volume(), source);
  }
  // The volumes go with the node, and leave the group.
  nodes.clear();
  EXPECT_EQ(group->size(), 0u);
}

TEST_F(MapObjectNodes, NightFlagFollowsTheWorldMapsHours) {
  // The entity exists before the node is made, so the node has a world map whose hours it can
  // follow.
  world.manager->initialize_entity("world_map", 0, "world_map", nullptr);
  auto* map = dynamic_cast<mo::HourWorldMap*>(world.manager->get_entity("world_map", 0));
  ASSERT_NE(map, nullptr);
  MapObjectNode* node = make(1u, nullptr);
  EXPECT_FALSE(node->is_night());
  map->hours["night"].emit();
  EXPECT_TRUE(node->is_night());
  map->hours["day"].emit();
  EXPECT_FALSE(node->is_night());
  map->hours["night"].emit();
  // Gone before the entity: its hours reach nothing.
  nodes.clear();
  // A connection left behind would call into the destroyed node here. There is no value to
  // compare; the emit only has to come back.
  map->hours["day"].emit();
}

TEST_F(MapObjectNodes, WithoutTheWorldMapNothingIsConnected) {
  // Drops what SetUp logged, so that the later `take` sees the node's messages alone.
  world.logger.take();
  MapObjectNode* node = make(1u, nullptr);
  EXPECT_FALSE(node->is_night());
  EXPECT_TRUE(world.logger.take().empty());
}

TEST_F(MapObjectNodes, TemplateGivenToANodeWithoutData) {
  // With a box mesh put in slot 1 there is nothing to wait for, so the set-up further down
  // completes without running a frame.
  templ->edit_mesh(1).mesh = mo::box_mesh(0.5f, Vector3D(0, 0, 0));
  mo::RecordingOwner owner;
  // Declared after `owner`, so the node dies first and its owner pointer stays valid throughout.
  MapObjectNode node(nullptr, &owner, nullptr);
  EXPECT_EQ(node.get_template_id(), -1);
  node.set_mode(2);
  EXPECT_EQ(node.get_mode(), 2);
  std::vector<std::string> order;
  node.get_template_set_signal().connect([&] { order.push_back("template"); });
  // Reads the flag while the signal is running, which proves that `is_loaded` is already true for
  // whoever listens.
  node.get_loaded_signal().connect(
      [&] { order.push_back(node.is_loaded() ? "loaded" : "loaded without the flag"); });
  node.set_template(templ.get());
  EXPECT_EQ(node.get_template_id(), mo::kTemplate);
  node.setup_from_template();
  EXPECT_EQ(order, (std::vector<std::string>{"template", "loaded"}));
  ASSERT_EQ(node.get_mesh_count(), 2u);
  EXPECT_NE(node.get_mesh(1), nullptr);
  EXPECT_EQ(owner.ready, 1);
  node.show_slot(1, false);
  EXPECT_TRUE(node.is_mesh_visible(0));
  EXPECT_FALSE(node.is_mesh_visible(1));
  EXPECT_EQ(node.get_dob_name(1), "gate");
  EXPECT_FALSE(node.trigger_event(3));
  // Built again, the owner is not told twice.
  node.setup_from_template();
  EXPECT_EQ(owner.ready, 1);
  EXPECT_EQ(node.get_mesh_count(), 2u);
}

TEST_F(MapObjectNodes, ReleasesTheMeshItAskedFor) {
  {
    MapObjectNode node(placement(1u).get(), nullptr, &graph);
    // The node's request is the only use. When the braces end the node, the count falls to zero
    // and the entry itself disappears from the manager.
    EXPECT_EQ(meshes->get_entries().at(mo::kMeshResource)->use_count, 1);
  }
  EXPECT_EQ(meshes->get_entries().count(mo::kMeshResource), 0u);
}

}  // namespace map_object_node_test
}  // namespace Terrain
