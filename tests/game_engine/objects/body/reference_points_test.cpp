// Reference points on bodies: bone points that follow the animation, the
// unknown bone, the centre's fallback, the lost anchor, the owner's
// arrivals, scale and event table, and effects launched at a bone through
// the real effect manager.
#include <gtest/gtest.h>

#include <memory>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/objects/body/cob_reference_point.h"
#include "game_engine/objects/body/object_body.h"
#include "tests/game_engine/fx_system/common/fx_manager_fixture.h"
#include "tests/game_engine/objects/body/body_fixture.h"
#include "tests/support/matrix_checks.h"

namespace {

constexpr int32_t kImpact = 3100;

// The effect manager's world, with a body on its scene graph.
class BodyReferencePointTest : public fx_manager_test::FXManagerTest {
 protected:
  void SetUp() override {
    FXManagerTest::SetUp();
    graph.get_root_node()->set_position(0.0f, 0.0f, 5.0f);
  }

  std::unique_ptr<ObjectBody> make_body(Mesh* mesh, bool with_owner = true) {
    auto body = std::make_unique<ObjectBody>(graph, with_owner ? &owner : nullptr);
    graph.get_root_node()->add_child(body->static_mesh_node, true);
    body->static_mesh_node->set_position(3.0f, 0.5f, -2.0f);
    body->static_mesh_node->set_rotation(0.0f, 0.7f, 0.0f);
    body->set_mesh(mesh, 0);
    return body;
  }

  // offset, then bone, then node world: the order points travel.
  static Vector3D oracle(ObjectBody& body, const char* bone, const Vector3D& offset) {
    Matrix4D shift;
    shift.load_translate(offset);
    Bone* b = body.get_skeleton()->get_bone_by_name(bone);
    return (body.static_mesh_node->get_world_matrix() * b->model_matrix * shift).get_translation();
  }

  Vector3D root() { return graph.get_root_node()->get_world_position(); }

  static COBReferencePoint* as_body_point(const Effect::CSPReferencePoint& point) {
    return dynamic_cast<COBReferencePoint*>(point.get());
  }

  body_test::BodyMeshes meshes;
  body_test::BodyMeshes spineless{false};
  body_test::RecordingOwner owner;
};

TEST_F(BodyReferencePointTest, ABonePointFollowsTheAnimation) {
  auto body = make_body(meshes.body.get());
  Effect::CSPReferencePoint point = body->get_bone_reference_point(ObjectBody::kHeadBone);
  ASSERT_TRUE(point);
  ASSERT_NE(as_body_point(point), nullptr);
  EXPECT_EQ(as_body_point(point)->get_body(), body.get());
  EXPECT_EQ(point->get_node(), body->static_mesh_node);
  expect_near(point->get_position(0) + root(), oracle(*body, "bip01 head", {}), 1e-5f);

  Skeleton* skeleton = body->get_skeleton();
  Matrix4D pose;
  pose.load_rotate_z(0.6f);
  skeleton->get_bone_by_name("bip01 spine")->set_pose_matrix(pose);
  skeleton->update();
  const Vector3D moved = oracle(*body, "bip01 head", {});
  expect_near(point->get_position(0) + root(), moved, 1e-5f);
  expect_near(point->get_transform(0).get_translation(), moved, 1e-5f);

  // With an offset, and through the description form.
  const Vector3D offset(0.25f, 0.5f, -0.5f);
  Effect::CSPReferencePoint shifted = body->get_reference_point("bip01 head", 0.25f, 0.5f, -0.5f);
  ASSERT_TRUE(shifted);
  expect_near(shifted->get_position(0) + root(), oracle(*body, "bip01 head", offset), 1e-5f);
  EXPECT_TRUE(logger.take_messages(COBReferencePoint::kModule, 1).empty());
}

TEST_F(BodyReferencePointTest, AnUnknownBoneIsLoggedOnceAndGivesAnEmptyPoint) {
  auto body = make_body(meshes.body.get());
  logger.take();
  EXPECT_FALSE(body->get_bone_reference_point("bip01 tail"));
  EXPECT_EQ(logger.take_messages(COBReferencePoint::kModule, 1),
            std::vector<std::string>{"Invalid bone name bip01 tail"});
  // No bone at all: a point on the node with its offset.
  Effect::CSPReferencePoint plain = body->get_reference_point(nullptr, 0.0f, 1.0f, 0.0f);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(static_cast<Effect::NodeReferencePoint*>(plain.get())->get_attachments().empty());
  expect_near(plain->get_transform().get_translation(),
              body->static_mesh_node->get_world_position() + Vector3D(0, 1, 0), 1e-5f);
  EXPECT_TRUE(logger.take_messages(COBReferencePoint::kModule, 1).empty());
}

TEST_F(BodyReferencePointTest, TheCentreUsesTheSpineElseTheFallbackBone) {
  auto body = make_body(meshes.body.get());
  auto spineless_body = make_body(spineless.body.get());
  struct Case {
    ObjectBody* body;
    const char* bone;
  };
  for (const Case& c : {Case{body.get(), ObjectBody::kSpineBone},
                        Case{spineless_body.get(), ObjectBody::kCenterFallbackBone}}) {
    SCOPED_TRACE(c.bone);
    Effect::CSPReferencePoint point = c.body->get_center_reference_point(0.0f, 0.5f, 0.0f);
    ASSERT_TRUE(point);
    auto* node_point = static_cast<Effect::NodeReferencePoint*>(point.get());
    ASSERT_EQ(node_point->get_attachments().size(), 1u);
    EXPECT_EQ(node_point->get_attachments()[0].name, c.bone);
    expect_near(point->get_position(0) + root(), oracle(*c.body, c.bone, {0, 0.5f, 0}), 1e-5f);
  }
  EXPECT_TRUE(logger.take_messages(COBReferencePoint::kModule, 1).empty());
}

TEST_F(BodyReferencePointTest, TheDescriptionIsCopiedAndItsPointersReplaced) {
  auto body = make_body(meshes.body.get());
  auto other = make_body(meshes.body.get());
  DynamicDataStruct description;
  description.set_str_var("bone_name", "grip_right");
  description.set_pointer_var("static_mesh_node", other->static_mesh_node);
  description.set_pointer_var("object_body", other.get());
  Effect::CSPReferencePoint point = body->get_reference_point(description);
  ASSERT_TRUE(point);
  EXPECT_EQ(point->get_node(), body->static_mesh_node);
  EXPECT_EQ(as_body_point(point)->get_body(), body.get());
  // The caller's record is left as it was.
  EXPECT_EQ(description.lookup("object_body")->to_pointer(), other.get());
  EXPECT_EQ(description.lookup("static_mesh_node")->to_pointer(), other->static_mesh_node);

  // A description that names a body, as bytes from a server would, hangs
  // on nothing when loaded directly: the pointer keys read as null.
  DynamicDataStruct from_bytes;
  from_bytes.set_pointer_var("static_mesh_node", nullptr);
  from_bytes.set_pointer_var("object_body", nullptr);
  COBReferencePoint loose;
  EXPECT_TRUE(loose.load(from_bytes));
  EXPECT_EQ(loose.get_node(), nullptr);
  EXPECT_EQ(loose.get_body(), nullptr);
}

TEST_F(BodyReferencePointTest, DestroyingTheNodeLosesThePoint) {
  auto body = make_body(meshes.body.get());
  Effect::CSPReferencePoint point = body->get_bone_reference_point("grip_right");
  ASSERT_TRUE(point);
  int lost = 0;
  point->lost.connect([&lost] { ++lost; });
  const Vector3D last = point->get_position(0) + root();
  delete body->static_mesh_node;
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(point->get_node(), nullptr);
  // Without anchor, and so without scene root, the last absolute position.
  expect_near(point->get_position(0), last, 1e-5f);
  // The body goes too: the point forgets it and answers on its own.
  body.reset();
  EXPECT_EQ(as_body_point(point)->get_body(), nullptr);
  expect_near(point->get_scale(), Vector3D(1, 1, 1), 1e-6f);
  point->notify_arrival(1, Vector3D(), Vector3D(), 2);
  point->launch_effect_at_bone(-1, "bip01 head", Vector3D(), kImpact);
  EXPECT_EQ(manager->get_registered_count(), 0u);
}

TEST_F(BodyReferencePointTest, ArrivalsScaleAndEventTable) {
  auto body = make_body(meshes.body.get());
  Effect::CSPReferencePoint point = body->get_bone_reference_point("bip01 head");
  ASSERT_TRUE(point);
  point->notify_arrival(7, Vector3D(1, 2, 3), Vector3D(0, 0, 1), 4);
  ASSERT_EQ(owner.arrivals.size(), 1u);
  EXPECT_EQ(owner.arrivals[0], std::make_pair(7, 4));
  expect_near(owner.last_arrival, Vector3D(1, 2, 3), 1e-6f);

  body->set_scale(Vector3D(2, 1, 1));
  body->add_scale(1.5f);
  expect_near(point->get_scale(), Vector3D(3, 1.5f, 1.5f), 1e-6f);

  Effect::CSPEffectEventTable table = point->get_event_table();
  ASSERT_TRUE(table);
  EXPECT_EQ(point->get_event_table().get(), table.get());
  EXPECT_NE(body->get_bone_reference_point("bip01 head")->get_event_table().get(), table.get());

  // Without owner an arrival goes nowhere.
  auto plain = make_body(meshes.body.get(), false);
  plain->get_bone_reference_point("bip01 head")->notify_arrival(1, Vector3D(), Vector3D(), 1);
  EXPECT_EQ(owner.arrivals.size(), 1u);
}

TEST_F(BodyReferencePointTest, LaunchingAnEffectAtABoneRegistersOneEffect) {
  // Impacts are particle effects; the probe stands in for the kind.
  fx_manager_test::ProbeCreators creators({"particle_fx"});
  manager->update_fx_from_editor("particle_fx", kImpact, fx_manager_test::record("particle_fx"));
  auto body = make_body(meshes.body.get());
  Effect::CSPReferencePoint point = body->get_bone_reference_point("grip_right");
  ASSERT_TRUE(point);
  point->launch_effect_at_bone(-1, "bip01 spine", Vector3D(1, 0, 0), kImpact);
  ASSERT_EQ(manager->get_registered_count(), 1u);
  // An unknown bone launches nothing.
  logger.take();
  point->launch_effect_at_bone(-1, "Bip01 Tail", Vector3D(1, 0, 0), kImpact);
  EXPECT_EQ(manager->get_registered_count(), 1u);
  EXPECT_EQ(logger.take_messages(COBReferencePoint::kModule, 1).size(), 1u);
  // Bone names ignore letter case, as beams write them.
  point->launch_effect_at_bone(-1, "Bip01 Spine", Vector3D(1, 0, 0), kImpact);
  EXPECT_EQ(manager->get_registered_count(), 2u);
}

}  // namespace
