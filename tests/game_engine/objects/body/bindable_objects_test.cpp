// Objects bound to a body's bones on a real scene graph: placement at the
// bone, the owner's hold state, replacement, removal with and without
// forgetting, remembered colours and clearing the container.
#include <gtest/gtest.h>

#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/objects/body/bindable_object.h"
#include "game_engine/objects/body/bindable_object_container.h"
#include "game_engine/objects/body/object_body.h"
#include "tests/game_engine/objects/body/body_fixture.h"
#include "tests/support/matrix_checks.h"

namespace {

using body_test::BodyFixture;

// Adds nothing to BodyFixture. It gives the tests a suite name of their own, which TEST_F takes
// from the class.
class BindableObjectsTest : public BodyFixture {};

// Follows one object through binding, rebinding and removal. owner.holding collects the reports to
// the owner in order, so it shows how often the owner was told as well as what.
TEST_F(BindableObjectsTest, GripRightSitsAtItsBoneAndTellsTheOwner) {
  auto body = make_body();
  // An empty bone name takes the sword's root bone, "grip_right".
  body->set_bindable_object(ObjectBody::kGripRight, meshes.sword.get(), "");
  BindableObject* sword = body->get_bindable_objects().find(ObjectBody::kGripRight);
  ASSERT_NE(sword, nullptr);
  ASSERT_NE(sword->get_node(), nullptr);
  EXPECT_EQ(sword->get_bone_name(), "grip_right");
  // The object's node hangs below the body's node, so it moves with the body and counts among its
  // children.
  EXPECT_EQ(sword->get_node()->get_parent(), body->static_mesh_node);
  expect_near(sword->get_node()->get_world_position(), bone_world(*body, "grip_right"), 1e-5f);
  EXPECT_EQ(owner.holding, std::vector<bool>{true});

  // Binding again under the name gives the same object the new mesh.
  Scene::StaticMeshNode* node = sword->get_node();
  // Changes the mesh and the bone in one call. The object and its node must be the same as before,
  // so pointers held to them stay good.
  body->set_bindable_object(ObjectBody::kGripRight, meshes.cape.get(), "bip01 head");
  EXPECT_EQ(body->get_bindable_objects().size(), 1u);
  EXPECT_EQ(body->get_bindable_objects().find(ObjectBody::kGripRight), sword);
  EXPECT_EQ(sword->get_node(), node);
  ASSERT_NE(sword->get_mesh(), nullptr);
  // The new mesh is recognised by its surfaces: it has "cape" and no longer has the sword's
  // "blade".
  EXPECT_NE(sword->get_mesh()->get_surface_by_name("cape"), nullptr);
  EXPECT_EQ(sword->get_mesh()->get_surface_by_name("blade"), nullptr);
  expect_near(node->get_world_position(), bone_world(*body, "bip01 head"), 1e-5f);

  // Counted while the object is bound, so its removal has to bring the number down by exactly one.
  const size_t children = body->static_mesh_node->get_child_count();
  body->remove_bindable_object(ObjectBody::kGripRight, false);
  EXPECT_EQ(body->get_bindable_objects().find(ObjectBody::kGripRight), nullptr);
  EXPECT_EQ(body->static_mesh_node->get_child_count(), children - 1);
  // The second true comes from the rebind, which reports again although something was already
  // held.
  EXPECT_EQ(owner.holding, (std::vector<bool>{true, true, false}));
  // Nothing held under the name: the owner still hears that nothing is.
  body->remove_bindable_object(ObjectBody::kGripRight, false);
  EXPECT_EQ(owner.holding.back(), false);
  // Three reports from before and one from the removal that found nothing.
  EXPECT_EQ(owner.holding.size(), 4u);
}

// The body is made without an owner, so even the grip_right calls, which would normally be
// reported, must get by without one.
TEST_F(BindableObjectsTest, OtherNamesAndBodiesWithoutOwnerLeaveTheHoldStateAlone) {
  auto body = make_body(false);
  body->set_bindable_object("shield", meshes.sword.get(), "bip01 spine");
  body->remove_bindable_object("shield", true);
  body->set_bindable_object(ObjectBody::kGripRight, meshes.sword.get(), "");
  body->remove_bindable_object(ObjectBody::kGripRight, true);
  EXPECT_TRUE(owner.holding.empty());
}

TEST_F(BindableObjectsTest, BoundObjectsFollowTheirBoneWhenPlacedAgain) {
  auto body = make_body();
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  Skeleton* skeleton = body->get_skeleton();
  // Turns the spine by half a radian. The order counts: the pose is set, the skeleton is updated
  // from it, and then the objects are placed at the resulting bone positions.
  Matrix4D pose;
  pose.load_rotate_z(0.5f);
  skeleton->get_bone_by_name("bip01 spine")->set_pose_matrix(pose);
  skeleton->update();
  body->place_bindable_objects();
  expect_near(body->get_bindable_objects().find("shield")->get_node()->get_world_position(),
              bone_world(*body, "grip_right"), 1e-5f);
  // A bone the body lacks leaves the object at the body's origin.
  body->set_bindable_object("ring", meshes.sword.get(), "no such bone");
  expect_near(body->get_bindable_objects().find("ring")->get_node()->get_world_position(),
              body->static_mesh_node->get_world_position(), 1e-5f);
}

TEST_F(BindableObjectsTest, RememberedColoursAreAppliedOnceAndForgottenOnRequest) {
  const RGBA_Color white(255, 255, 255, 255), black(0, 0, 0, 255), blue(0, 0, 255, 255),
      green(0, 255, 0, 255);
  auto body = make_body();
  // Black is the answer while nothing is bound and nothing remembered. A bound object without a
  // colour of its own answers white, as seen further down.
  EXPECT_EQ(body->get_bindable_object_color("shield"), black);

  // Remembered while nothing is bound, applied by the bind, then forgotten.
  body->set_bindable_object_color("shield", blue, false);
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  EXPECT_EQ(body->get_bindable_object_color("shield"), blue);
  BindableObject* shield = body->get_bindable_objects().find("shield");
  EXPECT_TRUE(shield->get_node()->rendering_parameters->color_enabled);
  EXPECT_EQ(shield->get_node()->rendering_parameters->color, blue);
  // Removal without forgetting, yet the next bind gives white: the blue was used up by the first
  // bind.
  body->remove_bindable_object("shield", false);
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  EXPECT_EQ(body->get_bindable_object_color("shield"), white);

  // Set while bound: applied and remembered, so it survives a plain removal.
  body->set_bindable_object_color("shield", green, true);
  EXPECT_EQ(body->get_bindable_object_color("shield"), green);
  body->remove_bindable_object("shield", false);
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  EXPECT_EQ(body->get_bindable_object_color("shield"), green);

  // Removal with forget drops it.
  body->set_bindable_object_color("shield", blue, false);
  body->remove_bindable_object("shield", true);
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  EXPECT_EQ(body->get_bindable_object_color("shield"), white);

  // A colour without alpha is remembered but not shown.
  body->set_bindable_object_color("shield", RGBA_Color(255, 0, 0, 0), false);
  // The alpha of 0 leaves the shield at the white it had.
  EXPECT_EQ(body->get_bindable_object_color("shield"), white);
}

TEST_F(BindableObjectsTest, VisibilityScaleAndUnknownNames) {
  auto body = make_body();
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  Scene::StaticMeshNode* node = body->get_bindable_objects().find("shield")->get_node();
  // Hiding works on the object's node and leaves the object bound, so the same node can be shown
  // again.
  body->set_bindable_object_visible("shield", false);
  EXPECT_FALSE(static_cast<Scene::Node*>(node)->is_visible());
  body->set_bindable_object_visible("shield", true);
  EXPECT_TRUE(static_cast<Scene::Node*>(node)->is_visible());

  body->set_bindable_object_scale("shield", 2.0f);
  const Matrix4D& local = node->get_transform();
  // The length of an axis of the local transform is the scale along it, whatever the bone's
  // rotation.
  EXPECT_NEAR(local.get_x_versor().length(), 2.0f, 1e-5f);
  // Placing again keeps the scale.
  body->place_bindable_objects();
  // Placing rebuilds the transform from the bone, so the scale has to be applied anew each time.
  // It must stay 2 and not build up to 4.
  EXPECT_NEAR(node->get_transform().get_y_versor().length(), 2.0f, 1e-5f);
  expect_near(node->get_world_position(), bone_world(*body, "grip_right"), 1e-5f);

  // Unknown names change nothing and raise nothing.
  body->set_bindable_object_visible("nothing", false);
  body->set_bindable_object_scale("nothing", 3.0f);
  body->remove_bindable_object("nothing", true);
  // The shield is still the one object bound, so a call with an unknown name neither added an
  // entry nor removed this one.
  EXPECT_EQ(body->get_bindable_objects().size(), 1u);
}

TEST_F(BindableObjectsTest, ClearDestroysEveryObjectAndStaysUsable) {
  auto body = make_body();
  // Taken before anything is bound, because the body's node may have other children that clear()
  // must leave alone.
  const size_t children = body->static_mesh_node->get_child_count();
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  // The empty bone name makes the cape use the root bone of its own mesh.
  body->set_bindable_object("cape", meshes.cape.get(), "");
  EXPECT_EQ(body->static_mesh_node->get_child_count(), children + 2);
  body->get_bindable_objects().clear();
  EXPECT_TRUE(body->get_bindable_objects().empty());
  // Back to the starting count, so the nodes have left the scene along with the container's
  // entries.
  EXPECT_EQ(body->static_mesh_node->get_child_count(), children);
  EXPECT_FALSE(body->is_found_body_part("shield"));
  // Clearing an empty container does nothing.
  body->get_bindable_objects().clear();

  // The name can be used again after clearing, and the new object is placed at its bone as usual.
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  ASSERT_NE(body->get_bindable_objects().find("shield"), nullptr);
  expect_near(body->get_bindable_objects().find("shield")->get_node()->get_world_position(),
              bone_world(*body, "grip_right"), 1e-5f);
}

TEST_F(BindableObjectsTest, ATreeThatDeletesTheBodyNodeFirstLeavesNothingDangling) {
  auto body = make_body();
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  BindableObject* shield = body->get_bindable_objects().find("shield");
  // Stands for a scene graph that is torn down before the body. The nodes below go with it, so the
  // body and the bound object have to drop their pointers.
  delete body->static_mesh_node;
  EXPECT_EQ(body->static_mesh_node, nullptr);
  // The BindableObject itself outlives its node: the container still owns it, so the pointer taken
  // before the deletion can be used.
  EXPECT_EQ(shield->get_node(), nullptr);
  EXPECT_EQ(body->widget_node, nullptr);
  EXPECT_EQ(body->sound_node, nullptr);
  // Everything answers neutrally without node.
  body->set_bindable_object("sword", meshes.sword.get(), "");
  body->set_mesh(meshes.body.get(), 0);
  body->set_scale(2.0f);
  body->set_mesh_offset(Vector3D(1, 1, 1));
  EXPECT_EQ(body->get_mesh(0), nullptr);
  EXPECT_EQ(body->get_complete_mesh(), nullptr);
  EXPECT_FALSE(body->get_bone_reference_point("bip01 head"));
  // Destroys the body inside the test, so that its destructor, too, is run with the node already
  // gone.
  body.reset();
}

}  // namespace
