// Reference points on real mesh nodes: bone attachments, the lost anchor,
// points that follow an effect, area anchors and descriptions from bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/node_reference_point.h"
#include "tests/core_engine/scene/visual/nodes/mesh_node_fixture.h"
#include "tests/core_engine/scene/visual/nodes/mesh_nodes.h"
#include "tests/game_engine/fx_system/interfaces/fx_test_support.h"
#include "tests/support/matrix_checks.h"

using Effect::CReferencePoint;
using Effect::NodeReferencePoint;

namespace {

class ReferencePointTest : public MeshNodeFixture {
 protected:
  void SetUp() override {
    MeshNodeFixture::SetUp();
    graph = std::make_unique<Scene::ClientSceneGraph>();
    // The root away from the origin: positions come relative to it.
    graph->get_root_node()->set_position(0.0f, 0.0f, 5.0f);
    skinned = CountedPtr<Mesh>::adopt(new Mesh());
    mesh_nodes::add_quad(*skinned, -1, 1, 0, 2);
    mesh_nodes::add_two_bones(*skinned);
  }

  // The node is both moved and turned, so a wrong order in a matrix product shows up as a
  // different result. The pointer is a plain one, and tests that need the node's end delete it
  // themselves.
  Scene::StaticMeshNode* add_node(Mesh* mesh) {
    Scene::StaticMeshNode* node = graph->create_static_mesh_node();
    graph->get_root_node()->add_child(node, true);
    node->set_mesh(mesh, 0);
    node->set_position(3.0f, 0.5f, -2.0f);
    node->set_rotation(0.0f, 0.7f, 0.0f);
    return node;
  }

  // offset, then bone, then node world: the code's product order.
  static Matrix4D oracle(Scene::StaticMeshNode& node, const char* bone, const Vector3D& offset) {
    Matrix4D shift;
    shift.load_translate(offset);
    // The bone is used unchecked below, so the name must be one the skeleton has, such as "root"
    // or "child".
    Bone* b = node.get_mesh(0)->get_skeleton()->get_bone_by_name(bone);
    return node.get_world_matrix() * b->model_matrix * shift;
  }

  std::unique_ptr<Scene::ClientSceneGraph> graph;
  CountedPtr<Mesh> skinned;
};

TEST_F(ReferencePointTest, BoneAttachmentsAndTheLostAnchor) {
  Scene::StaticMeshNode* node = add_node(skinned.get());
  const Vector3D offset(0.5f, 0.0f, 0.25f);
  auto point = CountedPtr<NodeReferencePoint>::adopt(new NodeReferencePoint(node, "child", offset));
  int lost = 0;
  point->lost.connect([&lost] { ++lost; });
  ASSERT_EQ(point->get_attachments().size(), 1u);
  EXPECT_EQ(point->get_scene_graph(), graph.get());

  const Vector3D root = graph->get_root_node()->get_world_position();
  const Matrix4D want = oracle(*node, "child", offset);
  // Transforms are in world space, while positions have the root's place taken off. That is why
  // the root appears in the next check but not in this one.
  expect_near(point->get_transform(0), want);
  expect_near(point->get_position(0), want.get_translation() - root, 1e-5f);
  // An unknown bone behaves as the node itself.
  const int32_t plain = point->add_bone_point("tail", offset);
  EXPECT_EQ(plain, 1);
  // The offset is added as it stands, without the node's rotation, unlike the bone cases, where it
  // goes through the whole matrix product.
  expect_near(point->get_position(plain), node->get_world_position() + offset - root, 1e-5f);

  // An attachment is identified by bone name and offset together. A repeated pair gives back its
  // index, 0 for "child" and 1 for "tail", while a changed offset (z 0.3 in place of 0.25) or
  // another bone gets the next one, 2 and then 3.
  EXPECT_EQ(point->add_bone_point("child", offset), 0);
  EXPECT_EQ(point->add_bone_point("tail", offset), plain);
  EXPECT_EQ(point->add_bone_point("child", Vector3D(0.5f, 0.0f, 0.3f)), 2);
  EXPECT_EQ(point->add_bone_point("root", offset), 3);
  expect_near(point->get_transform(3), oracle(*node, "root", offset));

  // Adding the root back gives the world position. Once the node is gone the point has no graph
  // whose root it could subtract, so its answer from then on is this one, 5 greater in z than
  // before.
  const Vector3D last = point->get_position(0) + root;
  delete node;
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(point->get_attachments().empty());
  EXPECT_EQ(point->get_node(), nullptr);
  EXPECT_EQ(point->get_scene_graph(), nullptr);
  // Without anchor the base answers the last position.
  expect_near(point->get_position(0), last, 1e-5f);
  // With no node left there is nothing to attach to, and -1 is the answer even for a pair that had
  // index 0 before.
  EXPECT_EQ(point->add_bone_point("child", offset), -1);
}

TEST_F(ReferencePointTest, ANewMeshLosesTheBones) {
  Scene::StaticMeshNode* node = add_node(skinned.get());
  // Declared outside the block so that it outlives the point it is assigned from. The checks after
  // the block show that the copy has its own hold on the node and the attachment.
  NodeReferencePoint copy;
  {
    auto point = CountedPtr<NodeReferencePoint>::adopt(new NodeReferencePoint());
    EXPECT_EQ(point->add_bone_point("child", Vector3D()), -1);
    DynamicDataStruct description;
    description.set_pointer_var("static_mesh_node", node);
    description.set_str_var("bone_name", "root");
    // Just x is given; y and z stay 0, which makes the expected offset (1, 0, 0).
    description.set_float_var("relative_position_x", 1.0f);
    ASSERT_TRUE(point->load(description));
    ASSERT_EQ(point->get_attachments().size(), 1u);
    expect_near(point->get_transform(0), oracle(*node, "root", Vector3D(1, 0, 0)));
    copy = *point;
  }
  int lost = 0;
  // Connected after the source point has gone, so the counter sees the copy's own loss and nothing
  // else.
  copy.lost.connect([&lost] { ++lost; });
  EXPECT_EQ(copy.get_node(), node);
  ASSERT_EQ(copy.get_attachments().size(), 1u);
  // Setting the very same mesh again still counts as a new mesh and drops the anchor.
  node->set_mesh(skinned.get(), 0);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(copy.get_node(), nullptr);
  EXPECT_TRUE(copy.get_attachments().empty());
  // The point let go of the node at the mesh change, so the node's end must not report a second
  // loss.
  delete node;
  EXPECT_EQ(lost, 1);
}

TEST_F(ReferencePointTest, FollowingAnEffect) {
  // Declared before the point so that the manager outlives it.
  fx_test::TestManager manager;
  auto* effect = new fx_test::TestEffect(nullptr, 7);
  // The map key equals the effect's own id, 7, so a lookup by id finds this effect. The map takes
  // over the reference, and the raw pointer is good until the entry is erased.
  manager.effects[7] = Effect::CSPEffect::adopt(effect);
  effect->position = Vector3D(1, 2, 3);
  CReferencePoint point;
  int lost = 0;
  point.lost.connect([&lost] { ++lost; });
  point.set_effect(effect);
  point.set_relative_position(Vector3D(0, 1, 0));
  // The effect's (1, 2, 3) plus the relative (0, 1, 0). The manager's graph is null here and no
  // root position is taken off.
  expect_near(point.get_position(), Vector3D(1, 3, 3), 1e-6f);
  expect_near(point.get_transform().get_translation(), Vector3D(1, 3, 3), 1e-6f);
  // The effect's disappearance alone is not reported as a loss: the point goes on answering its
  // last position. Clearing the id with -1 below is what fires the signal.
  manager.effects.erase(7);
  expect_near(point.get_position(), Vector3D(1, 3, 3), 1e-6f);
  EXPECT_EQ(lost, 0);
  point.set_effect_id(-1);
  EXPECT_EQ(lost, 1);
}

TEST_F(ReferencePointTest, AnAreaAnchorDoesNotDrift) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  mesh_nodes::add_quad(*mesh, -1, 1, 0, 2);
  auto shape = std::make_unique<BoxVolume>();
  // The box measures 2, 4 and 4 units along its axes, from 1 - (-1), 4 - 0 and 2 - (-2). Those are
  // the numbers that multiply the area factors below, and (-1, 0, -2) is the minimum corner.
  shape->set(Vector3D(-1, 0, -2), Vector3D(1, 4, 2));
  mesh->get_writable_influence_areas()->add_area(
      CountedPtr<InfluenceArea>::adopt(new InfluenceArea("door", std::move(shape), 0)));
  Scene::StaticMeshNode* node = add_node(mesh.get());

  CReferencePoint point;
  DynamicDataStruct description;
  description.set_pointer_var("static_mesh_node", node);
  description.set_float_var("id_influence", 0.0f);
  ASSERT_TRUE(point.load(description));
  ASSERT_NE(point.get_area_volume(), nullptr);
  // The area's minimum plus the extent's share of each axis.
  const Vector3D relative(2 * CReferencePoint::kAreaFactorX, 4 * CReferencePoint::kAreaFactorY,
                          4 * CReferencePoint::kAreaFactorZ);
  expect_near(point.get_relative_position(), relative, 1e-6f);
  // The relative position holds just the share of the extent, so the box's minimum corner is added
  // here. The node's rotation plays no part in the sum.
  const Vector3D absolute = node->get_world_position() + Vector3D(-1, 0, -2) + relative;
  const Vector3D root = graph->get_root_node()->get_world_position();
  // If a read stored its result back into the offset, the error would grow with each round and
  // leave the tolerance below after a hundred of them.
  for (int i = 0; i < 100; ++i) {
    point.get_transform();
    point.get_position();
  }
  expect_near(point.get_position(), absolute - root, 1e-4f);
  expect_near(point.get_transform().get_translation(), absolute, 1e-4f);
  // The cached position is the world one, without the root taken off.
  expect_near(point.get_cached_position(), absolute, 1e-4f);

  // The area outlives a new mesh on the node; the node's end loses it.
  node->set_mesh(skinned.get(), 0);
  // This drops the test's own reference to the first mesh as well, so the point's answer cannot
  // lean on it. A NodeReferencePoint, by contrast, loses its anchor at the mesh change itself.
  mesh.reset();
  expect_near(point.get_position(), absolute - root, 1e-4f);
  delete node;
  EXPECT_EQ(point.get_area_volume(), nullptr);
}

TEST_F(ReferencePointTest, DescriptionsFromBytesNameNoNode) {
  Scene::StaticMeshNode* node = add_node(skinned.get());
  DynamicDataStruct description;
  description.set_pointer_var("static_mesh_node", node);
  description.set_str_var("bone_name", "root");
  description.set_float_var("relative_position_y", 2.0f);
  std::vector<uint8_t> bytes;
  description.pack(bytes);
  DynamicDataStruct unpacked;
  // The numbers and strings survive the trip through bytes, but the node pointer does not come
  // back as a node.
  ASSERT_TRUE(unpacked.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));

  for (bool node_point : {false, true}) {
    SCOPED_TRACE(node_point);
    std::unique_ptr<CReferencePoint> point(node_point ? new NodeReferencePoint()
                                                      : new CReferencePoint());
    // Loading succeeds without a node; the point is simply left without an anchor, which is also
    // why the bone is refused below.
    ASSERT_TRUE(point->load(unpacked));
    EXPECT_EQ(point->get_node(), nullptr);
    EXPECT_EQ(point->add_bone_point("root", Vector3D()), -1);
    // Only the component given moves.
    expect_near(point->get_relative_position(), Vector3D(0, 2, 0), 1e-6f);
  }

  // A node without mesh is kept, without area, with a warning.
  Scene::StaticMeshNode* bare = graph->create_static_mesh_node();
  // Empties the mesh but keeps the slot, so the node has a slot with nothing in it.
  bare->slots[0].mesh.reset();
  graph->get_root_node()->add_child(bare, true);
  DynamicDataStruct on_bare;
  on_bare.set_pointer_var("static_mesh_node", bare);
  CReferencePoint point;
  // Clears what was logged so far, so the comparison below sees just the lines from this load.
  logger.take();
  ASSERT_TRUE(point.load(on_bare));
  EXPECT_EQ(point.get_node(), bare);
  EXPECT_EQ(point.get_area_volume(), nullptr);
  EXPECT_EQ(logger.take_messages("CReferencePoint", 2),
            std::vector<std::string>{"Trying to use an uninitialized map object node\n"});
}

}  // namespace
