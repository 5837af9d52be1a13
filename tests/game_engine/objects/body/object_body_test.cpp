// A body's meshes, scales, parts, widget and sound nodes, head widget and
// complete mesh on a real scene graph.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core_engine/audio/sound_node.h"
#include "core_engine/gui_extension/widget_node.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "game_engine/objects/body/object_body.h"
#include "game_engine/objects/body/object_head_widget.h"
#include "tests/game_engine/objects/body/body_fixture.h"
#include "tests/support/matrix_checks.h"

namespace {

using body_test::BodyFixture;
using body_test::vertex_bones;

class ObjectBodyTest : public BodyFixture {};

TEST_F(ObjectBodyTest, ConstructionWithAndWithoutOwner) {
  auto owned = make_body(true);
  ASSERT_NE(owned->static_mesh_node, nullptr);
  ASSERT_NE(owned->widget_node, nullptr);
  ASSERT_NE(owned->sound_node, nullptr);
  EXPECT_EQ(owned->widget_node->get_parent(), owned->static_mesh_node);
  EXPECT_EQ(owned->sound_node->get_parent(), owned->static_mesh_node);
  EXPECT_EQ(owned->get_owner(), &owner);
  // Both timers have their intervals from construction on, but the alpha timer does not run yet.
  EXPECT_EQ(owned->alpha_timer.get_retrigger_interval(), 40u);
  EXPECT_EQ(owned->blink_timer.get_retrigger_interval(), 100u);
  EXPECT_FALSE(owned->alpha_timer.is_started());
  EXPECT_EQ(owned->overriding_color, RGBA_Color(255, 255, 255, 255));
  EXPECT_FALSE(owned->blending);

  // The widget and sound nodes exist only for a body with an owner, so code using them has to
  // allow for null.
  auto plain = make_body(false);
  EXPECT_NE(plain->static_mesh_node, nullptr);
  EXPECT_EQ(plain->widget_node, nullptr);
  EXPECT_EQ(plain->sound_node, nullptr);
  EXPECT_EQ(plain->get_object_base(), nullptr);
}

TEST_F(ObjectBodyTest, AnAdoptedNodeOutlivesTheBody) {
  Scene::StaticMeshNode* node = graph->create_static_mesh_node();
  graph->get_root_node()->add_child(node, true);
  // The node gets its mesh before the body exists, so the checks below show what the constructor
  // takes over.
  node->set_mesh(meshes.body.get(), 0);
  {
    ObjectBody body(*graph, &owner, node);
    EXPECT_EQ(body.static_mesh_node, node);
    // The node's mesh is taken as the body's.
    EXPECT_EQ(body.get_registered_materials().size(), 2u);
    // Nothing has ticked yet, so the constructor itself must have placed the widget node. The head
    // bone is at height 2, which puts the node at 2 plus the margin.
    expect_near(body.widget_node->get_position(),
                body.get_skeleton()
                        ->get_bone_by_name(ObjectBody::kHeadBone)
                        ->model_matrix.get_translation() +
                    Vector3D(0.0f, ObjectBody::kWidgetMargin, 0.0f),
                1e-5f);
    body.set_mesh(meshes.body.get(), 0);
    // Binding an object gives the body something more to clean up under the node before its child
    // count is checked.
    body.set_bindable_object("shield", meshes.sword.get(), "grip_right");
  }
  // What the body put under the node went with it; the node stays.
  EXPECT_EQ(node->get_parent(), graph->get_root_node());
  EXPECT_EQ(node->get_child_count(), 0u);
  EXPECT_NE(node->get_mesh_if_exists(0), nullptr);
  // The body did not delete the node it was handed, so the test does.
  delete node;
}

TEST_F(ObjectBodyTest, MeshSlots) {
  auto body = make_body();
  EXPECT_NE(body->get_mesh(0), nullptr);
  // The slot holds a copy, not the mesh passed in, so changes to one body's mesh do not reach the
  // source.
  EXPECT_NE(body->get_mesh(0), meshes.body.get());
  EXPECT_EQ(body->get_mesh(1), nullptr);
  EXPECT_EQ(body->get_mesh(-1), nullptr);
  // Slots may be filled with gaps: setting slot 2 leaves slot 1 null.
  body->set_mesh(meshes.sword.get(), 2);
  EXPECT_NE(body->get_mesh(2), nullptr);
  EXPECT_EQ(body->get_mesh(1), nullptr);
  // No mesh empties the slot's copy.
  body->set_mesh(nullptr, 2);
  // An emptied slot differs from one never set: it still returns a mesh, only without surfaces.
  ASSERT_NE(body->get_mesh(2), nullptr);
  EXPECT_EQ(body->get_mesh(2)->get_surface_count(), 0u);
  // The body's own parts are registered by name.
  EXPECT_EQ(body->get_registered_materials().size(), 2u);
  EXPECT_EQ(body->get_registered_materials().count("torso"), 1u);
}

TEST_F(ObjectBodyTest, TheVisibilityVolumeCoversEverySlot) {
  auto body = make_body();
  // The volume node is found by its type among the children. The lambda names its return type
  // because a child pointer and nullptr would otherwise not deduce to the same one.
  auto* volume_node = dynamic_cast<Scene::VisibilityVolumeNode*>([&]() -> Scene::Node* {
    for (Scene::Node* child : body->static_mesh_node->get_children()) {
      if (dynamic_cast<Scene::VisibilityVolumeNode*>(child)) return child;
    }
    return nullptr;
  }());
  ASSERT_NE(volume_node, nullptr);
  ASSERT_NE(volume_node->get_original_volume(), nullptr);
  const AABB before = volume_node->get_original_volume()->get_aabb();
  EXPECT_NEAR(before.get_y2(), 2.0f, 1e-5f);
  // A second slot moved up widens the box.
  Matrix4D up;
  // The transform is set on the node before the mesh goes into the slot, so the volume computed
  // with set_mesh includes it. The blade ends at 1, moved up by 5 gives 6.
  up.load_translate(0.0f, 5.0f, 0.0f);
  body->static_mesh_node->set_mesh_transform(up, 1);
  body->set_mesh(meshes.sword.get(), 1);
  EXPECT_NEAR(volume_node->get_original_volume()->get_aabb().get_y2(), 6.0f, 1e-5f);

  // Bound objects are controlled by the volume.
  body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  Scene::Node* shield = body->get_bindable_objects().find("shield")->get_node();
  bool controlled = false;
  // The list is searched for the node itself, since the body may have put other nodes under the
  // volume's control.
  for (Scene::Node* n : volume_node->controlled) controlled = controlled || n == shield;
  EXPECT_TRUE(controlled);
}

TEST_F(ObjectBodyTest, TheWidgetNodeFollowsTheHeadBoneEveryFrame) {
  // The clock and the timer are declared before the body, so they outlive it.
  ManualClock clock;
  CentralTimer timer;
  auto body = make_body();
  Skeleton* skeleton = body->get_skeleton();
  // Reads the bone anew on each call, so the same helper gives the expected place before and after
  // the pose change.
  auto head_at = [&] {
    return skeleton->get_bone_by_name(ObjectBody::kHeadBone)->model_matrix.get_translation() +
           Vector3D(0.0f, ObjectBody::kWidgetMargin, 0.0f);
  };
  expect_near(body->widget_node->get_position(), head_at(), 1e-5f);

  Matrix4D pose;
  pose.load_translate(0.0f, 0.75f, 0.0f);
  // The spine is posed rather than the head: the head bone moves only through its parent, and the
  // widget node has to follow that too.
  skeleton->get_bone_by_name("bip01 spine")->set_pose_matrix(pose);
  skeleton->update();
  // Moving the clock alone calls nothing; each timer update is what lets the per-frame work run.
  for (int i = 0; i < 3; ++i) {
    clock.advance_milliseconds(16);
    timer.update();
  }
  expect_near(body->widget_node->get_position(), head_at(), 1e-5f);

  // Without head bone the node stands above the box and stays there.
  body->set_mesh(meshes.sword.get(), 0);
  expect_near(body->widget_node->get_position(),
              Vector3D(0.0f, 1.0f + ObjectBody::kWidgetMargin, 0.0f), 1e-5f);
}

TEST_F(ObjectBodyTest, ScalesTable) {
  struct Case {
    const char* what;
    Vector3D base;
    std::vector<float> factors;
    Vector3D final_scale;
  };
  // Factors multiply with each component of the corrected base. In the third case 2 * 1.5 = 3, so
  // (1, 2, 3) becomes (3, 6, 9); in the first, 0 and -1 count as 1 while 2 stays.
  const Case cases[] = {
      {"components not above 0 count as 1", {0, 2, -1}, {}, {1, 2, 1}},
      {"zero base", {0, 0, 0}, {}, {1, 1, 1}},
      {"two factors multiply", {1, 2, 3}, {2.0f, 1.5f}, {3, 6, 9}},
      {"factors that cancel", {2, 2, 2}, {2.0f, 0.5f}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh body, so no factor carries over from the one before.
    auto body = make_body(false);
    body->set_scale(c.base);
    for (float f : c.factors) body->add_scale(f);
    expect_near(body->get_final_scale(), c.final_scale, 1e-5f);
    expect_near(body->static_mesh_node->get_scale(), c.final_scale, 1e-5f);
    body->reset_scales();
    // The product with 0 is a zero vector, so this compares with the base alone. For the first
    // case it also shows that get_scale returns (1, 2, 1), the corrected base, not the values
    // passed in.
    expect_near(body->get_final_scale(), c.final_scale * 0.0f + body->get_scale(), 1e-5f);
    expect_near(body->static_mesh_node->get_scale(), body->get_scale(), 1e-5f);
  }
  auto body = make_body(false);
  body->set_scale(2.0f);
  expect_near(body->get_scale(), Vector3D(2, 2, 2), 1e-6f);
  // A caller writing the stored base sees the rule applied on read.
  body->get_scale().x = -4.0f;
  // The write bypassed set_scale, so the stored x is -4. It counts as 1 here, and the other
  // components stay 2.
  expect_near(body->get_final_scale(), Vector3D(1, 2, 2), 1e-6f);
}

TEST_F(ObjectBodyTest, MeshOffsetMovesByTheDifferenceOnly) {
  auto body = make_body(false);
  const Vector3D start = body->static_mesh_node->get_position();
  body->set_mesh_offset(Vector3D(1, 0, 0));
  expect_near(body->static_mesh_node->get_position(), start + Vector3D(1, 0, 0), 1e-6f);
  // The node moves by (0, 2, 0), the change from the previous offset. Adding the whole offset
  // again would end at (2, 2, 0) from the start.
  body->set_mesh_offset(Vector3D(1, 2, 0));
  expect_near(body->static_mesh_node->get_position(), start + Vector3D(1, 2, 0), 1e-6f);
  expect_near(body->get_mesh_offset(), Vector3D(1, 2, 0), 1e-6f);
  body->set_mesh_offset(Vector3D(0, 0, 0));
  expect_near(body->static_mesh_node->get_position(), start, 1e-6f);
}

TEST_F(ObjectBodyTest, BipScaleTopPositionAndParts) {
  auto body = make_body();
  body->set_bip_scale(1.25f);
  EXPECT_FLOAT_EQ(body->get_skeleton()->bip_scale, 1.25f);
  body->set_scale(Vector3D(1, 2, 1));
  // The box ends at 2 and the y scale is 2, so the top is 4 above the node. The node's turn about
  // the vertical axis does not tilt that distance.
  expect_near(body->get_top_position(),
              body->static_mesh_node->get_world_position() + Vector3D(0, 4, 0), 1e-5f);
  auto bare = std::make_unique<ObjectBody>(*graph, nullptr);
  expect_near(bare->get_top_position(), Vector3D(0, 0, 0), 1e-6f);
  // An empty mesh is a separate case from no mesh: there is a slot to measure, but no vertex in
  // it.
  bare->set_mesh(nullptr, 0);
  expect_near(bare->get_top_position(), Vector3D(0, 0, 0), 1e-6f);
  // Nothing is checked afterwards; the call only has to cope with a body that has no skeleton.
  bare->set_bip_scale(2.0f);

  body->set_body_part_visible("legs", false);
  EXPECT_FALSE(body->get_mesh(0)->get_surface_by_name("legs")->visible);
  EXPECT_TRUE(body->get_mesh(0)->get_surface_by_name("torso")->visible);
  body->set_body_part_visible("legs", true);
  EXPECT_TRUE(body->get_mesh(0)->get_surface_by_name("legs")->visible);
  // A name that matches no part must be ignored.
  body->set_body_part_visible("wings", false);

  // The slot name and the name of the surface inside differ on purpose. The checks below show that
  // a bound object counts as a part by its slot name, while the surface name "cape" is not found.
  body->set_bindable_object("cape_slot", meshes.cape.get(), "");
  EXPECT_TRUE(body->is_found_body_part("torso"));
  EXPECT_TRUE(body->is_found_body_part("cape_slot"));
  EXPECT_FALSE(body->is_found_body_part("cape"));
  EXPECT_FALSE(body->is_found_body_part("wings"));

  EXPECT_TRUE(ObjectBody::is_bone_in_object(body.get(), "bip01 head"));
  // The search goes on into bound objects, as this bone exists only in the cape. "blade_tip" is
  // not found because no sword is bound here.
  EXPECT_TRUE(ObjectBody::is_bone_in_object(body.get(), "cape_root"));
  EXPECT_FALSE(ObjectBody::is_bone_in_object(body.get(), "blade_tip"));
  EXPECT_FALSE(ObjectBody::is_bone_in_object(nullptr, "bip01"));
  EXPECT_FALSE(ObjectBody::is_bone_in_object(bare.get(), "bip01"));
}

TEST_F(ObjectBodyTest, HeadWidget) {
  auto plain = make_body(false);
  // Without an owner there is no widget node to show, so the request has no effect.
  plain->set_head_widget_visible(true);
  EXPECT_FALSE(plain->is_head_widget_visible());
  EXPECT_EQ(plain->get_head_widget(), nullptr);

  auto body = make_body();
  // The widget is not deleted here: set_head_widget puts it under the widget node's top widget,
  // which then owns it.
  auto* widget = new ObjectHeadWidget();
  body->set_head_widget(widget);
  EXPECT_EQ(body->get_head_widget(), widget);
  EXPECT_EQ(widget->get_parent(), body->widget_node->get_top_widget());
  body->set_head_widget_visible(false);
  EXPECT_FALSE(body->is_head_widget_visible());
  body->set_head_widget_visible(true);
  EXPECT_TRUE(body->is_head_widget_visible());
  // The widget dies with the widget node; the body forgets both.
  delete body->widget_node;
  EXPECT_EQ(body->widget_node, nullptr);
  EXPECT_EQ(body->get_head_widget(), nullptr);
  body->set_head_widget_visible(true);
  // With the widget node gone, this call and the one before must cope with the null pointers.
  body->update_visibility_volume();
}

TEST_F(ObjectBodyTest, KillEffectsCallsEverySlot) {
  auto body = make_body();
  int calls = 0;
  body->kill_effects_signal.connect([&calls] { ++calls; });
  // The second slot adds 10 so that the total tells them apart: 11 needs both, while a skipped
  // slot would leave 1 or 10.
  body->kill_effects_signal.connect([&calls] { calls += 10; });
  body->kill_effects();
  EXPECT_EQ(calls, 11);
}

TEST_F(ObjectBodyTest, CompleteMeshJoinsTheBoundMeshesOnOneSkeleton) {
  auto body = make_body();
  body->set_bindable_object("sword", meshes.sword.get(), "");
  body->set_bindable_object("cape", meshes.cape.get(), "bip01 spine");
  std::unique_ptr<Mesh> complete = body->get_complete_mesh();
  ASSERT_NE(complete, nullptr);
  // Torso and legs from the body, then the blade and the cape.
  EXPECT_EQ(complete->get_surface_count(), 2u + 1u + 1u);
  ASSERT_NE(complete->get_skeleton(), nullptr);
  EXPECT_NE(complete->get_skeleton(), body->get_skeleton());
  // The joined skeleton has the body's four bones only. "blade_tip" and "cape_root" are not added,
  // so the vertices they moved must be assigned to other bones.
  EXPECT_EQ(complete->get_skeleton()->get_bone_count(), 4u);
  const Mesh* joined = complete.get();
  // A missing name is recorded as a failure and gives index 0, so the remaining checks still run.
  auto surface_of = [&](const char* name) {
    for (uint32_t i = 0; i < joined->get_surface_count(); ++i) {
      if (joined->get_surface(i)->get_name() == name) return i;
    }
    ADD_FAILURE() << name;
    return 0u;
  };
  using body_test::kGrip;
  using body_test::kHead;
  using body_test::kRoot;
  // "grip_right" is the body's; "blade_tip" falls back to its parent;
  // "cape_root" has no known bone above it and lands on the root bone.
  EXPECT_EQ(vertex_bones(*complete, surface_of("blade")), (std::vector<uint32_t>{kGrip, kGrip}));
  // The cape was bound at the spine, yet its root vertex goes to the root bone: joining follows
  // bone names and parents, not the place of binding. Its second vertex finds "bip01 head" by
  // name.
  EXPECT_EQ(vertex_bones(*complete, surface_of("cape")), (std::vector<uint32_t>{kRoot, kHead}));
  EXPECT_EQ(vertex_bones(*complete, surface_of("torso")),
            (std::vector<uint32_t>{kRoot, body_test::kSpine, kHead}));
  // The body keeps its own mesh.
  EXPECT_EQ(body->get_mesh(0)->get_surface_count(), 2u);
  // Destroying the joined mesh must not take surfaces away from the body, so the count is checked
  // again.
  complete.reset();
  EXPECT_EQ(body->get_mesh(0)->get_surface_count(), 2u);
}

}  // namespace
