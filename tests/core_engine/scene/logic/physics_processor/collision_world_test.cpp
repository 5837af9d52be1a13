/*
 * Checks that collision nodes entering a room become Bullet objects with the right shape, filter
 * groups and transform, and that leaving or deleting them takes the objects out again. The fixture
 * builds a graph, a processor and room 0; a test attaches nodes to the room and then looks into
 * the Bullet world directly or casts rays through it. Registration happens when a node enters the
 * tree, so volume, kind and shape are set before that. Object counts leave out the ghost that the
 * processor keeps in the world.
 */
#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/scene/logic/physics_processor/collision_constants.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "tests/core_engine/scene/logic/physics_processor/collision_world_fixture.h"

namespace Scene {
namespace {

struct CollisionWorld : CollisionWorldFixture, ::testing::Test {};

// Faces folded along a shared edge, the far vertices raised or lowered by
// lift; whichever lift folds them inwards gives a concave polygon.
std::unique_ptr<PolygonVolume> folded(const std::vector<Vector3D>& flat,
                                      const std::vector<uint16_t>& indices, uint16_t stride,
                                      size_t first_lifted) {
  // Both directions are tried because which one folds inwards depends on the winding of the faces.
  for (float lift : {-1.0f, 1.0f}) {
    std::vector<Vector3D> vertices = flat;
    for (size_t i = first_lifted; i < vertices.size(); ++i) vertices[i].y = lift;
    auto polygon = std::make_unique<PolygonVolume>();
    polygon->set_vertices(vertices);
    polygon->set_stride(stride);
    // Refused indices give a null result, which the callers catch with an assertion before they
    // use the polygon.
    if (!polygon->set_indices(indices)) return nullptr;
    polygon->compute_normals();
    if (!polygon->update_is_convex()) return polygon;
  }
  return nullptr;
}

TEST_F(CollisionWorld, BoxGroupsFollowTheParentKind) {
  struct Case {
    uint32_t parent_kind;
    int group, mask;
  };
  for (const Case& c : {Case{2, 2, 4}, Case{0, 4, 0x102}, Case{1, 4, 0x102}}) {
    // The box hangs under the holder before the holder enters the room, so it registers as part of
    // the branch, with the holder's kind already set.
    StaticObjectNode* holder = graph.create_static_object_node();
    holder->set_kind(c.parent_kind);
    CollisionVolumeNode* box = make_box(2, 2, 2);
    holder->add_child(box, true);
    room->add_child(holder, true);
    const btCollisionObject* object = box->get_collision_object();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->getBroadphaseHandle(), nullptr);
    // The two sides name each other: group 2 has mask 4, and group 4 has mask 0x102, which holds
    // group 2 and the height maps' 0x100. Bullet pairs two objects when each one's group is in the
    // other's mask.
    EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterGroup, c.group);
    EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterMask, c.mask);
    EXPECT_EQ(object->getUserPointer(), box);
    // Deleting the holder must take the box and its Bullet object along, or the count after the
    // loop would not be 0.
    delete holder;
  }
  EXPECT_EQ(object_count(), 0);
}

TEST_F(CollisionWorld, ConcaveTrianglesTurnAndConvexPolygonsBecomeHulls) {
  // Triangles 0 1 2 and 1 3 2 share the edge from 1 to 2, and vertex 3 is the one lifted.
  auto concave = folded({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {0, 1, 2, 1, 3, 2}, 3, 3);
  ASSERT_NE(concave, nullptr);
  CollisionVolumeNode* mesh_node = graph.create_collision_volume_node(false);
  mesh_node->set_original_own_volume(concave.release());
  room->add_child(mesh_node, true);
  {
    EXPECT_TRUE(mesh_node->is_concave());
    const btCollisionShape* shape = mesh_node->get_collision_object()->getCollisionShape();
    ASSERT_EQ(shape->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
    auto* mesh = const_cast<btStridingMeshInterface*>(
        static_cast<const btBvhTriangleMeshShape*>(shape)->getMeshInterface());
    const unsigned char *vertices, *indices;
    int vertex_count, vertex_stride, index_stride, triangles;
    PHY_ScalarType vertex_type, index_type;
    mesh->getLockedReadOnlyVertexIndexBase(&vertices, vertex_count, vertex_type, vertex_stride,
                                           &indices, index_stride, triangles, index_type);
    ASSERT_EQ(triangles, 2);
    // The polygon's indices are 16 bits wide, while the mesh given to Bullet holds ints.
    const auto* first = reinterpret_cast<const int*>(indices);
    // Face 0 1 2 comes out as 2 1 0: the winding is turned round on the way into the mesh.
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(first[1], 1);
    EXPECT_EQ(first[2], 0);
    mesh->unLockReadOnlyVertexBase(0);
    EXPECT_EQ(mesh_node->get_collision_object()->getBroadphaseHandle()->m_collisionFilterGroup, 2);
  }

  auto hull = std::make_unique<PolygonVolume>();
  hull->set_vertices({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
  hull->set_stride(3);
  ASSERT_TRUE(hull->set_indices({0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}));
  // Works out the flag that is_convex() reports on the next line; the node picks hull or triangle
  // mesh by convexity, so it has to be settled before the node enters the room.
  hull->update_is_convex();
  ASSERT_TRUE(hull->is_convex());
  CollisionVolumeNode* hull_node = graph.create_collision_volume_node(false);
  hull_node->set_original_own_volume(hull.release());
  room->add_child(hull_node, true);
  const btCollisionShape* shape = hull_node->get_collision_object()->getCollisionShape();
  EXPECT_EQ(shape->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
  // The faces list twelve indices, but the hull takes the four vertices once each.
  EXPECT_EQ(static_cast<const btConvexHullShape*>(shape)->getNumPoints(), 4);
  EXPECT_EQ(hull_node->get_collision_object()->getBroadphaseHandle()->m_collisionFilterGroup, 2);
}

TEST_F(CollisionWorld, QuadFacesGiveTwoTrianglesEach) {
  // Quads 0 1 2 3 and 1 4 5 2 share the edge from 1 to 2, and vertices 4 and 5 are lifted.
  auto quads = folded({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {2, 0, 1}},
                      {0, 1, 2, 3, 1, 4, 5, 2}, 4, 4);
  ASSERT_NE(quads, nullptr);
  CollisionVolumeNode* node = graph.create_collision_volume_node(false);
  node->set_original_own_volume(quads.release());
  ASSERT_TRUE(node->is_concave());
  room->add_child(node, true);
  const auto* shape =
      static_cast<const btBvhTriangleMeshShape*>(node->get_collision_object()->getCollisionShape());
  auto* mesh = const_cast<btStridingMeshInterface*>(shape->getMeshInterface());
  const unsigned char *vertices, *indices;
  int vertex_count, vertex_stride, index_stride, triangles;
  PHY_ScalarType vertex_type, index_type;
  mesh->getLockedReadOnlyVertexIndexBase(&vertices, vertex_count, vertex_type, vertex_stride,
                                         &indices, index_stride, triangles, index_type);
  ASSERT_EQ(triangles, 4);
  const auto* index = reinterpret_cast<const int*>(indices);
  // A quad a b c d becomes c b a and d c a, both turned round. So 1 4 5 2 gives 5 4 1 and 2 5 1.
  const std::vector<int> expected{2, 1, 0, 3, 2, 0, 5, 4, 1, 2, 5, 1};
  EXPECT_EQ(std::vector<int>(index, index + 12), expected);
  mesh->unLockReadOnlyVertexBase(0);
  // Polygons are static collision, which rays meet: the second quad's far
  // triangle is there.
  EXPECT_EQ(cast_down(1.9f, 0.5f).object, node->get_collision_object());
}

TEST_F(CollisionWorld, SpheresStayOutOfTheWorld) {
  CollisionVolumeNode* node = graph.create_collision_volume_node(false);
  node->set_original_own_volume(new SphereVolume(2.0f));
  room->add_child(node, true);
  ASSERT_NE(node->get_collision_object(), nullptr);
  // A sphere gets its collision object but no broadphase handle, which is how Bullet marks an
  // object that is not in a world.
  EXPECT_EQ(node->get_collision_object()->getBroadphaseHandle(), nullptr);
  EXPECT_EQ(object_count(), 0);
  // Deletion has to cope with an object that did not join the world.
  delete node;
}

TEST_F(CollisionWorld, RaysMeetTheHeightMapSamples) {
  const int32_t width = 5, depth = 4;
  std::vector<uint16_t> samples(width * depth);
  for (int32_t z = 0; z < depth; ++z) {
    // In world units a sample is x + 2z + 0.25, since 64 steps make one unit. The slopes along x
    // and z differ, so swapped axes would show as wrong heights.
    for (int32_t x = 0; x < width; ++x) samples[z * width + x] = uint16_t(64 * (x + 2 * z) + 16);
  }
  auto map = std::make_unique<HeightMapVolume>();
  ASSERT_TRUE(map->set(Vector3D(2, 1, 3), samples, width, depth, 4.0f));
  CollisionVolumeNode* node = graph.create_collision_volume_node(false);
  node->set_original_own_volume(map.release());
  node->set_position(100, 5, 50);
  room->add_child(node, true);
  const btCollisionObject* object = node->get_collision_object();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterGroup, 0x100);
  EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterMask, 4);

  auto expect_samples = [&](const Vector3D& origin) {
    for (auto [x, z] : {std::pair{0, 0}, std::pair{3, 1}, std::pair{4, 3}}) {
      // A hair inside the grid, so the edge samples are still on it.
      const float px = origin.x + 2 + 4 * x + (x == width - 1 ? -0.01f : 0.01f);
      const float pz = origin.z + 3 + 4 * z + (z == depth - 1 ? -0.01f : 0.01f);
      const auto hit = cast_down(px, pz);
      ASSERT_EQ(hit.object, object) << x << "," << z;
      // For the sample (3, 1) with the node at (100, 5, 50) the ray goes down at x = 114.01, z =
      // 57.01 and should hit at 5 + 1 + 5.25 = 11.25. The hair of 0.01 shifts the height by less
      // than 0.01, which the tolerance covers.
      EXPECT_NEAR(hit.point.y(), origin.y + 1 + samples[z * width + x] / 64.0f, 0.02f)
          << x << "," << z;
    }
  };
  expect_samples(Vector3D(100, 5, 50));
  // The samples are right before this call and must stay right after it.
  physics->refresh_pending_boxes();
  expect_samples(Vector3D(100, 5, 50));
  node->set_position(-40, 2, 10);
  expect_samples(Vector3D(-40, 2, 10));
  // The map used to cover x from 102 to 118 and z from 53 to 65, so this ray passes through its
  // old place and must now meet nothing.
  EXPECT_EQ(cast_down(110, 60).object, nullptr);
}

// A ray walks every height-field cell it crosses: cells near zero wide are
// taken a thousandth of a unit wide, so a slanted ray across the world ends.
TEST_F(CollisionWorld, HeightMapCellsNearZeroKeepRaysShort) {
  for (float cell : {1e-9f, -1e-30f, 0.0f}) {
    SCOPED_TRACE(cell);
    auto map = std::make_unique<HeightMapVolume>();
    ASSERT_TRUE(map->set(Vector3D(0, 0, 0), std::vector<uint16_t>(16, 64), 4, 4, cell));
    CollisionVolumeNode* node = graph.create_collision_volume_node(false);
    node->set_original_own_volume(map.release());
    room->add_child(node, true);
    const btCollisionObject* object = node->get_collision_object();
    ASSERT_NE(object, nullptr);
    const btVector3 scaling = object->getCollisionShape()->getLocalScaling();
    // Compares the size alone, because one of the cells is negative and the sign of the scaling
    // does not matter here.
    EXPECT_FLOAT_EQ(std::fabs(scaling.x()), 1e-3f);
    EXPECT_FLOAT_EQ(std::fabs(scaling.z()), 1e-3f);
    // The result is not looked at: the point is that the call returns soon. Over 200 units a cell
    // of 1e-3 means 200000 steps along an axis, where 1e-9 would mean 2e11.
    cast(btVector3(-100, 100, -100), btVector3(100, -100, 100));
    delete node;
  }
}

TEST_F(CollisionWorld, SecondRegistrationLogsAndKeepsTheFirst) {
  CollisionVolumeNode* node = make_box(1, 1, 1);
  room->add_child(node, true);
  const btCollisionObject* first = node->get_collision_object();
  // Empties the log so that the single entry expected below can come from the second registration
  // alone.
  logger.take();
  // Entering the room has already registered the node, so this is the repeat. It must leave the
  // first object in place and add none.
  physics->register_collision_volume(node);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Registering collision of an already registered node");
  EXPECT_EQ(calls[0].module, "PhysicsProcessorBullet");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(node->get_collision_object(), first);
  EXPECT_EQ(object_count(), 1);
  delete node;
  EXPECT_EQ(object_count(), 0);
}

TEST_F(CollisionWorld, EnteringRegistersLeavingUnregisters) {
  CollisionVolumeNode* node = make_box(1, 1, 1);
  EXPECT_EQ(node->get_collision_object(), nullptr);
  room->add_child(node, true);
  EXPECT_EQ(object_count(), 1);
  node->detach_from_parent();
  // Leaving the tree clears the node's object pointer as well as the world's entry.
  EXPECT_EQ(node->get_collision_object(), nullptr);
  EXPECT_EQ(object_count(), 0);
  // Once detached the node belongs to no parent, so the test deletes it.
  delete node;

  // No physics processor is made for this second graph, so a node entering its room gets no
  // collision object.
  SceneGraph bare(false, 0, 0, 0, 0, 0, 0);
  RoomNode* bare_room = bare.create_room(0);
  CollisionVolumeNode* lone = make_box(1, 1, 1);
  bare_room->add_child(lone, true);
  EXPECT_EQ(lone->get_collision_object(), nullptr);
}

TEST_F(CollisionWorld, NonFiniteVolumesAreRefused) {
  struct Case {
    const char* what;
    float size, scale;
  };
  // A NaN size, and a finite box that overflows under its node's scale.
  for (const Case& c : {Case{"NaN size", NAN, 1.0f}, Case{"overflow", 2e20f, 1e19f}}) {
    SCOPED_TRACE(c.what);
    CollisionVolumeNode* node = make_box(1, 1, 1);
    node->set_name("bad box");
    // The volume is spoiled while the node is still outside the tree, so the refusal has to come
    // from the check made on entry.
    static_cast<BoxVolume*>(node->get_original_volume())
        ->set(Vector3D(0, 0, 0), c.size, c.size, c.size);
    // In the overflow case 2e20 times 1e19 is 2e39, above the largest float of about 3.4e38. The
    // box is finite by itself and turns infinite in the world.
    node->set_scale(c.scale);
    logger.take();
    room->add_child(node, true);
    // A refused node stays in the tree without a collision object, so code that uses the object
    // has to expect null.
    EXPECT_EQ(node->get_collision_object(), nullptr);
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message,
              "Collision volume of node bad box has a non-finite value, not registered\n");
    EXPECT_EQ(calls[0].level, Logger::WARNING);
    delete node;
  }
  EXPECT_EQ(object_count(), 0);
}

TEST_F(CollisionWorld, RegisteredNodeKeepsItsShape) {
  auto hull = std::make_unique<PolygonVolume>();
  hull->set_vertices({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
  CollisionVolumeNode* node = graph.create_collision_volume_node(false);
  node->set_original_own_volume(hull.release());
  auto* first = new btSphereShape(1.0f);
  // A shape given before entry is the one the object uses, in place of one built from the polygon.
  node->set_shape(first, true);
  room->add_child(node, true);
  logger.take();
  // By now the Bullet object points at the first shape, so the swap is refused with one log entry
  // and the first shape stays in use.
  node->set_shape(new btSphereShape(2.0f), true);
  EXPECT_EQ(logger.take().size(), 1u);
  EXPECT_EQ(node->get_shape(), first);
  EXPECT_EQ(node->get_collision_object()->getCollisionShape(), first);
  delete node;
}

TEST_F(CollisionWorld, PlacedBeforeEnteringIsHitThereAtOnce) {
  // Rays meet static collision and terrain only.
  StaticObjectNode* holder = graph.create_static_object_node();
  // Kind 2 puts the box into group 2, which is in the mask 0x102 that the fixture's rays use;
  // under another kind the ray would pass through.
  holder->set_kind(2);
  room->add_child(holder, true);
  CollisionVolumeNode* node = make_box(2, 2, 2);
  // Placed while still without a parent, so the object has to be created at (10, 0, 5) and not
  // moved there later.
  node->set_position(10, 0, 5);
  holder->add_child(node, true);
  const auto hit = cast_down(10, 5);
  ASSERT_EQ(hit.object, node->get_collision_object());
  // Bullet's convex ray cast stops within its margin.
  EXPECT_NEAR(hit.point.y(), 2.0f + CONTROLLER_SWEEP_MARGIN, 0.01);
  // The origin is where the box would be if its position had been missed on entry.
  EXPECT_EQ(cast_down(0, 0).object, nullptr);
}

// Gathers the objects whose broadphase boxes touch the query box; Bullet keeps the collision
// object in the proxy's client pointer.
struct AabbCollector : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
  std::vector<const btCollisionObject*> found;
};

// Tells whether the object's broadphase box reaches a cube of side 0.2 around the centre. This
// looks at the box and not at the transform, so it shows whether the broadphase has followed a
// move.
bool box_finds(btCollisionWorld& world, const btCollisionObject* object, const btVector3& centre) {
  AabbCollector collector;
  world.getBroadphase()->aabbTest(centre - btVector3(0.1f, 0.1f, 0.1f),
                                  centre + btVector3(0.1f, 0.1f, 0.1f), collector);
  for (const auto* o : collector.found) {
    if (o == object) return true;
  }
  return false;
}

TEST_F(CollisionWorld, SyncFollowsNodeAndParent) {
  StaticObjectNode* holder = graph.create_static_object_node();
  room->add_child(holder, true);
  CollisionVolumeNode* node = make_box(2, 4, 2);
  holder->add_child(node, true);
  physics->refresh_pending_boxes();
  const btCollisionObject* object = node->get_collision_object();
  // A copy, because the object's transform changes below and the old place is needed for the last
  // check.
  const btVector3 before = object->getWorldTransform().getOrigin();
  EXPECT_TRUE(box_finds(world(), object, before));

  // No refresh is asked for after these changes, so they have to reach the object and its
  // broadphase box by themselves.
  holder->set_position(30, 1, -20);
  holder->set_rotation(0, 0.5f, 0);
  holder->set_scale(2.0f);
  node->set_position(3, 0, 1);
  const Matrix4D& m = node->get_world_matrix();
  const Vector3D position = m.get_translation();
  const btTransform& transform = object->getWorldTransform();
  const btVector3 origin = transform.getOrigin();
  // The offset is added as it stands, so get_offset() already has the node's turn and scale in it.
  EXPECT_NEAR(origin.x(), position.x + node->get_offset().x, 1e-4);
  EXPECT_NEAR(origin.y(), position.y + node->get_offset().y, 1e-4);
  EXPECT_NEAR(origin.z(), position.z + node->get_offset().z, 1e-4);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The world matrix still holds the holder's scale of 2 while the Bullet basis must be a pure
      // rotation, hence the division. get() takes the column first, the basis takes the row first.
      EXPECT_NEAR(transform.getBasis()[r][c], m.get(c, r) / 2.0f, 1e-5) << r << c;
    }
  }
  // The scale left out of the basis is carried by the shape.
  const btVector3 scaling = object->getCollisionShape()->getLocalScaling();
  EXPECT_NEAR(scaling.x(), 2.0f, 1e-5);
  EXPECT_NEAR(scaling.y(), 2.0f, 1e-5);
  EXPECT_NEAR(scaling.z(), 2.0f, 1e-5);
  EXPECT_TRUE(box_finds(world(), object, origin));
  // The old place must be empty too; a box that had merely been stretched over both places would
  // fail here.
  EXPECT_FALSE(box_finds(world(), object, before));
}

TEST_F(CollisionWorld, MovingBodyBoxStandsAboveItsCorner) {
  DynamicObjectNode* body = graph.create_dynamic_object_node();
  body->set_kind(1);
  CollisionVolumeNode* node = make_box(2, 3, 4);
  // Body and volume are both kind 1 here, the pair for which the box is placed by its corner.
  node->set_kind(1);
  body->add_collision_volume(node);
  body->set_position(7, 1, 9);
  room->add_child(body, true);
  const btTransform& transform = node->get_collision_object()->getWorldTransform();
  const Vector3D position = node->get_world_position();
  // The box is 2 wide and 4 deep, so its origin is half of each, 1 and 2, beyond the node's
  // position. Upwards a fixed amount is used and not half the height of 3.
  EXPECT_NEAR(transform.getOrigin().x(), position.x + 1.0f, 1e-5);
  EXPECT_NEAR(transform.getOrigin().y(), position.y + BODY_VERTICAL_AMOUNT, 1e-5);
  EXPECT_NEAR(transform.getOrigin().z(), position.z + 2.0f, 1e-5);
  EXPECT_TRUE(transform.getBasis() == btMatrix3x3::getIdentity());
}

// Counts the calls that tell a body about a removed collision volume close to it.
struct CountingBody : DynamicObjectNode {
  void nearby_collision_removed() override { ++removed; }
  int removed = 0;
};

TEST_F(CollisionWorld, RemovedStaticVolumeTellsNearbyBodies) {
  auto add_body = [&](float x) {
    auto* body = new CountingBody;
    body->set_kind(1);
    CollisionVolumeNode* volume = make_box(1, 2, 1);
    volume->set_kind(1);
    body->add_collision_volume(volume);
    body->set_position(x, 0, 0);
    // The volume goes into the spatial index by hand, before its body enters the room.
    graph.get_spatial_index()->insert(volume);
    room->add_child(body, true);
    return body;
  };
  // This body's box spans x from 0.7 to 1.7 and the wall ends at 1, so the two overlap; the other
  // body is 300 units away.
  CountingBody* near_body = add_body(1.2f);
  CountingBody* far_body = add_body(300.0f);
  StaticObjectNode* holder = graph.create_static_object_node();
  holder->set_kind(2);
  room->add_child(holder, true);
  CollisionVolumeNode* wall = graph.create_static_collision_volume_node(true);
  auto box = std::make_unique<BoxVolume>();
  box->set(Vector3D(-1, 0, -1), 2, 2, 2);
  wall->set_original_own_volume(box.release());
  holder->add_child(wall, true);
  ASSERT_NE(wall->get_collision_object(), nullptr);
  // Deleting the wall takes it out of the world, which must reach the near body once and the far
  // one not at all.
  delete wall;
  EXPECT_EQ(near_body->removed, 1);
  EXPECT_EQ(far_body->removed, 0);
  // The boxes of the two bodies are what remains.
  EXPECT_EQ(object_count(), 2);
}

}  // namespace
}  // namespace Scene
