/*
 * Exercises the Bullet physics processor over its whole lifetime: what a fresh one holds, when
 * moved boxes reach the broad phase, who frees a collision shape, and teardown in either order.
 * Four tests share a fixture that supplies the graph, the room and the processor. The last builds
 * its own scene graph, because it has to destroy it and then look at what is left. Box positions
 * are checked by querying the broad phase, not by reading the nodes, since the two may differ
 * while a full refresh is pending.
 */
#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <btBulletCollisionCommon.h>

#include <memory>
#include <vector>

#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/scene/logic/physics_processor/shape_importer_handle.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "tests/core_engine/scene/logic/physics_processor/collision_world_fixture.h"
#include "tests/support/collision_file_samples.h"

namespace Scene {
namespace {

struct PhysicsProcessorBulletTest : CollisionWorldFixture, ::testing::Test {
  // A box under a static holder, which rays and the broad phase see.
  CollisionVolumeNode* add_static_box() {
    StaticObjectNode* holder = graph.create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    CollisionVolumeNode* node = make_box(2, 2, 2);
    holder->add_child(node, true);
    return node;
  }
};

// Gathers the collision object behind every proxy the query reports. Returning true asks the broad
// phase to go on after a match.
struct Collector : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
  std::vector<const btCollisionObject*> found;
};

// Tells whether the broad phase has the object's box filed at this spot, whatever the node's own
// position says. The query is a thin column, 0.2 wide and from y 0.5 to 1.5: for x 20 it spans
// 19.9 to 20.1, which a box left at the origin does not reach.
bool filed_near(PhysicsProcessorBullet& physics, const btCollisionObject* object, float x,
                float z) {
  Collector collector;
  physics.get_broadphase()->aabbTest(btVector3(x - 0.1f, 0.5f, z - 0.1f),
                                     btVector3(x + 0.1f, 1.5f, z + 0.1f), collector);
  for (const auto* o : collector.found) {
    if (o == object) return true;
  }
  return false;
}

TEST_F(PhysicsProcessorBulletTest, ConstructionSetsUpWorldAndProbe) {
  EXPECT_EQ(graph.get_physics(), physics);
  EXPECT_EQ(physics->get_mode(), 2);
  EXPECT_DOUBLE_EQ(physics->get_step_time(), 1.0 / 60.0);
  EXPECT_TRUE(physics->is_full_update_pending());
  EXPECT_TRUE(physics->get_broadphase()->m_deferedcollide);

  btPairCachingGhostObject* ghost = physics->get_ghost();
  // An exact match, not a bit test: the static flag that Bullet gives a new collision object must
  // be gone.
  EXPECT_EQ(ghost->getCollisionFlags(), btCollisionObject::CF_KINEMATIC_OBJECT);
  // Under Bullet's default pair filter, group 4 with mask 2 pairs the ghost only with proxies
  // whose group has bit 2 and whose mask has bit 4.
  EXPECT_EQ(ghost->getBroadphaseHandle()->m_collisionFilterGroup, 4);
  EXPECT_EQ(ghost->getBroadphaseHandle()->m_collisionFilterMask, 2);
  EXPECT_EQ(ghost->getCollisionShape()->getShapeType(), SPHERE_SHAPE_PROXYTYPE);

  DynamicObjectNode* probe = physics->get_probe_node();
  CollisionVolumeNode* volume = physics->get_probe_volume_node();
  ASSERT_NE(probe, nullptr);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(probe->get_kind(), 1u);
  EXPECT_EQ(volume->get_parent(), probe);
  EXPECT_EQ(volume->get_type(), 1);
  EXPECT_FALSE(volume->can_slide());
  EXPECT_FALSE(volume->can_be_collided());
  EXPECT_FALSE(volume->owns_original_volume());
  EXPECT_EQ(volume->get_original_volume()->get_type(), Volume::SPHERE);
  EXPECT_NE(volume->get_spatial_object(), nullptr);
  // An idle probe hangs in no tree. The position tests expect to find it without a parent again
  // after each call.
  EXPECT_EQ(probe->get_tree(), nullptr);

  // Pair finding is deferred from construction on; the first recompute ends that.
  physics->recompute_pairs();
  EXPECT_FALSE(physics->get_broadphase()->m_deferedcollide);
}

TEST_F(PhysicsProcessorBulletTest, BoxesWaitForTheFirstFullRefresh) {
  CollisionVolumeNode* node = add_static_box();
  const btCollisionObject* object = node->get_collision_object();
  // Adding a node files its box at once, even with the full refresh pending. Only later moves have
  // to wait.
  ASSERT_TRUE(filed_near(*physics, object, 0, 0));
  // While the full refresh is pending, the broad phase keeps the old box.
  node->set_position(20, 0, 0);
  EXPECT_FALSE(filed_near(*physics, object, 20, 0));
  physics->refresh_pending_boxes();
  EXPECT_FALSE(physics->is_full_update_pending());
  EXPECT_TRUE(filed_near(*physics, object, 20, 0));
  EXPECT_FALSE(filed_near(*physics, object, 0, 0));
  // With nothing pending any more, a move files the new box by itself.
  node->set_position(-30, 0, 4);
  EXPECT_TRUE(filed_near(*physics, object, -30, 4));

  // A new request brings the waiting back: the box stays filed at (-30, 4) until the next refresh.
  physics->request_full_update();
  node->set_position(0, 0, 0);
  EXPECT_TRUE(filed_near(*physics, object, -30, 4));
  physics->refresh_pending_boxes();
  EXPECT_TRUE(filed_near(*physics, object, 0, 0));
}

TEST_F(PhysicsProcessorBulletTest, ImporterShapeOutlivesItsNode) {
  auto handle = std::make_unique<ShapeImporterHandle>();
  const auto file = collision_files::hull();
  ASSERT_TRUE(handle->load(file.data(), file.size()));
  // The importer owns this shape, so the handle must live as long as anything uses it.
  btCollisionShape* shape = handle->get_importer()->getCollisionShapeByIndex(0);

  auto hull = std::make_unique<PolygonVolume>();
  hull->set_vertices({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
  CollisionVolumeNode* node = graph.create_collision_volume_node(false);
  node->set_original_own_volume(hull.release());
  // False leaves the shape's ownership where it was. With true, the node and the handle would both
  // free it.
  node->set_shape(shape, false);
  room->add_child(node, true);
  ASSERT_NE(node->get_collision_object(), nullptr);
  EXPECT_EQ(node->get_collision_object()->getCollisionShape(), shape);
  // Deleting the node has to take its object out of the world while leaving the shape alone.
  delete node;
  EXPECT_EQ(object_count(), 0);
  // The handle frees the shape, once.
  handle.reset();
}

TEST_F(PhysicsProcessorBulletTest, ProcessorGoesFirstWithNodesStillRegistered) {
  CollisionVolumeNode* box = add_static_box();
  auto hull = std::make_unique<PolygonVolume>();
  hull->set_vertices({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
  CollisionVolumeNode* outside = graph.create_collision_volume_node(false);
  outside->set_original_own_volume(hull.release());
  // True hands this shape to the node, unlike the importer's shape in the test above.
  outside->set_shape(new btBoxShape(btVector3(1, 1, 1)), true);
  room->add_child(outside, true);
  CollisionVolumeNode* sphere = graph.create_collision_volume_node(false);
  sphere->set_original_own_volume(new SphereVolume(1.0f));
  room->add_child(sphere, true);
  ASSERT_NE(outside->get_collision_object(), nullptr);

  // The processor goes while three nodes are still registered. Their object pointers must be
  // cleared with it, or the deletes below would reach into a world that is gone.
  graph.set_physics(nullptr);
  EXPECT_EQ(graph.get_physics(), nullptr);
  EXPECT_EQ(box->get_collision_object(), nullptr);
  EXPECT_EQ(outside->get_collision_object(), nullptr);
  // The node still owns its outside shape, and frees it with itself.
  EXPECT_NE(outside->get_shape(), nullptr);
  delete outside;
  // The sphere's object never was in the world: the node frees it.
  delete sphere;
}

TEST(PhysicsProcessorBulletLifetime, SceneGraphTakesEverythingDown) {
  // Declared before the graph, so it is still alive while the graph is destroyed.
  RecordingLogger logger;
  auto graph = std::make_unique<SceneGraph>(true, 32.0f, -512, -512, 1024, 1024, 8);
  // Nothing here deletes the processor: that is left to the graph.
  auto* physics = new PhysicsProcessorBullet(graph.get());
  RoomNode* room = graph->create_room(0);
  for (int i = 0; i < 4; ++i) {
    DynamicObjectNode* body = graph->create_dynamic_object_node();
    body->set_kind(1);
    CollisionVolumeNode* volume = graph->create_collision_volume_node(false);
    volume->set_kind(1);
    auto box = std::make_unique<BoxVolume>();
    box->set(Vector3D(-0.5f, 0, -0.5f), 1, 2, 1);
    volume->set_original_own_volume(box.release());
    graph->get_spatial_index()->insert(volume);
    body->add_collision_volume(volume);
    body->set_position(float(i) * 3, 0, 0);
    room->add_child(body, true);

    StaticObjectNode* holder = graph->create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    StaticCollisionVolumeNode* wall = graph->create_static_collision_volume_node(true);
    auto wall_box = std::make_unique<BoxVolume>();
    wall_box->set(Vector3D(-1, 0, -1), 2, 3, 2);
    wall->set_original_own_volume(wall_box.release());
    holder->add_child(wall, true);
  }
  auto map = std::make_unique<HeightMapVolume>();
  // Sixteen samples, one for each point of the 4 by 4 grid.
  map->set(Vector3D(0, 0, 0), std::vector<uint16_t>(16, 64), 4, 4, 2.0f);
  CollisionVolumeNode* terrain = graph->create_collision_volume_node(false);
  terrain->set_original_own_volume(map.release());
  room->add_child(terrain, true);
  physics->refresh_pending_boxes();
  // Ten objects: the ghost, four body boxes, four walls and the terrain.
  EXPECT_EQ(physics->get_collision_world()->getNumCollisionObjects(), 1 + 4 + 4 + 1);
  graph.reset();
  // The static list of graphs must have lost this one too, or it would keep a dangling pointer.
  EXPECT_TRUE(SceneGraph::get_scene_graphs().empty());
}

}  // namespace
}  // namespace Scene
