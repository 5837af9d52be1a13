// The third-person camera on a client scene graph with the Bullet physics
// processor: its rig, the sweep that walls stop, zoom and rotation, targets
// that change meshes or go away, and the field of view.
#include "core_engine/scene/visual/nodes/third_person_camera_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/third_person_camera_constants.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/scene/visual/nodes/mesh_node_fixture.h"

using namespace Scene;

namespace {

constexpr float PI = 3.14159265358979323846f;

// A mesh one unit wide and two high standing on the origin, with a skeleton
// whose bones carry the given names.
CountedPtr<Mesh> target_mesh(const std::vector<std::string>& bones) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  MeshUtils::make_quad(*mesh, false, 2.0f, 0.0f, -0.5f, 0.5f, -0.5f, 0.5f);
  // With no names given the mesh gets no skeleton at all, which is a different case from a
  // skeleton that lacks the wanted bone.
  if (!bones.empty()) {
    Skeleton* skeleton = mesh->create_skeleton(static_cast<uint32_t>(bones.size()));
    for (const std::string& name : bones) {
      auto bone = std::make_unique<Bone>();
      bone->set_name(name);
      Matrix4D local(IDENTITY);
      local.set_translation({0, 1.8f, 0});
      bone->set_local_matrix(local);
      skeleton->add_bone(std::move(bone));
    }
    // Runs after the last bone is in, so the update covers all bones together with the local
    // matrices set above.
    skeleton->update();
  }
  return mesh;
}

// Builds a small scene for the camera: a room, a dynamic target node in it and a mesh node below
// the target. The controller is not made in SetUp, so a test can first place the target or change
// variables that are read when the controller is set up.
class ThirdPersonCameraTest : public MeshNodeFixture {
 protected:
  void SetUp() override {
    MeshNodeFixture::SetUp();
    // Sets the current and the default value alike. This has to precede make_controller, because
    // the base pitch comes from the 20 degrees given here.
    for (int which : {GlobalVars::VAR, GlobalVars::DEFAULT_VAR}) {
      vars.set_float_var("vg_fov", 45.0f, which);
      vars.set_float_var("vg_camera_x_rotation", 20.0f, which);
    }
    graph = std::make_unique<ClientSceneGraph>();
    physics = new PhysicsProcessorBullet(graph.get());
    room = graph->create_room(0);
    target = graph->create_dynamic_object_node();
    room->add_child(target, true);
    object = graph->create_static_mesh_node();
    target->add_child(object, true);
  }
  void TearDown() override {
    // The controller goes before the graph that holds its rig and target. The last test of the
    // file covers the opposite order.
    controller.reset();
    graph.reset();
    MeshNodeFixture::TearDown();
  }

  // Replaces any earlier controller. The signal is connected after init, so reported holds just
  // the distances sent by later updates.
  ThirdPersonCameraNode& make_controller() {
    controller = std::make_unique<ThirdPersonCameraNode>();
    controller->init(graph.get(), target, object, physics);
    controller->moved.connect([this](CameraController*, float d) { reported.push_back(d); });
    return *controller;
  }

  // A static wall across x, between z_near and z_far, from the ground up.
  CollisionVolumeNode* add_wall(float z_near, float z_far) {
    StaticObjectNode* holder = graph->create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    CollisionVolumeNode* wall = graph->create_static_collision_volume_node(false);
    auto box = std::make_unique<BoxVolume>();
    const float depth = z_near - z_far;
    box->set(Vector3D(-10.0f, 0.0f, -depth * 0.5f), 20.0f, 20.0f, depth);
    // The wall takes over the volume, so the unique_ptr has to let go of it to avoid a second
    // delete.
    wall->set_original_own_volume(box.release());
    // Type 2 is one of the groups 0 to 3 that the camera's sphere collides with. With a type
    // outside them the sweep would pass through the wall.
    wall->set_collision_type(2);
    wall->set_can_be_collided(true);
    wall->set_position(0.0f, -5.0f, (z_near + z_far) * 0.5f);
    holder->add_child(wall, true);
    // Done once the wall has its volume, position and parent. The two physics calls after it bring
    // the collision boxes up to date, so the very next camera update meets the wall.
    graph->get_spatial_index()->insert(wall);
    physics->request_full_update();
    physics->refresh_pending_boxes();
    return wall;
  }

  // The camera's world heading: atan2 of its viewing direction.
  float camera_yaw() {
    // Column 2 is the camera's backward axis, hence the minus signs. The angle is 0 when looking
    // along +z and PI / 2 when looking along +x.
    const Vector4D back = controller->camera->get_world_matrix().get_col(2);
    return std::atan2(-back.x, -back.z);
  }

  ManualClock clock;
  std::unique_ptr<ClientSceneGraph> graph;
  PhysicsProcessorBullet* physics = nullptr;
  RoomNode* room = nullptr;
  // The target and the object live in the graph's tree and are held here without ownership. A test
  // that deletes one of them sets its pointer to null.
  DynamicObjectNode* target = nullptr;
  StaticMeshNode* object = nullptr;
  std::unique_ptr<ThirdPersonCameraNode> controller;
  // One entry per moved signal, holding the distance it carried. The tests read the latest with
  // back().
  std::vector<float> reported;
};

TEST_F(ThirdPersonCameraTest, BuildsItsRigUnderTheRoot) {
  ThirdPersonCameraNode& cam = make_controller();
  ASSERT_NE(cam.camera, nullptr);
  ASSERT_NE(cam.body, nullptr);
  EXPECT_STREQ(cam.camera->get_name(), "ThirdPersonCameraNode");
  EXPECT_EQ(cam.body->get_parent(), graph->get_root_node());
  EXPECT_EQ(cam.camera->get_parent(), cam.body);
  EXPECT_FALSE(cam.body->is_node_physics_active());
  EXPECT_EQ(cam.get_target_node(), target);
  // The variable is in degrees and base_pitch in radians: 20 degrees are about 0.349.
  EXPECT_NEAR(cam.base_pitch, 20.0f * PI / 180.0f, 1e-6f);

  // Below the camera hangs a chain of a marker mesh node and a visibility volume. The marker has a
  // mesh but is both hidden and switched off, so it adds nothing to the picture.
  ASSERT_EQ(cam.camera->get_child_count(), 1u);
  auto* marker = dynamic_cast<StaticMeshNode*>(cam.camera->get_children().front());
  ASSERT_NE(marker, nullptr);
  EXPECT_FALSE(marker->is_visible());
  EXPECT_FALSE(marker->get_option_flag());
  ASSERT_NE(marker->get_mesh(0), nullptr);
  ASSERT_EQ(marker->get_child_count(), 1u);
  auto* visibility = dynamic_cast<VisibilityVolumeNode*>(marker->get_children().front());
  ASSERT_NE(visibility, nullptr);
  EXPECT_FALSE(visibility->is_movable());
  EXPECT_FALSE(visibility->get_can_rotate());
  EXPECT_FALSE(visibility->get_update_spatial());
  EXPECT_TRUE(visibility->owns_original_volume());

  CollisionVolumeNode* sphere = cam.collision_node;
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->get_parent(), cam.body);
  EXPECT_EQ(cam.body->get_collision_volumes().front(), sphere);
  // The sphere volume belongs to the controller's collision_sphere. If the node owned it too, it
  // would be deleted twice.
  EXPECT_FALSE(sphere->owns_original_volume());
  EXPECT_EQ(sphere->get_original_volume(), cam.collision_sphere.get());
  EXPECT_FALSE(sphere->get_update_spatial());
  EXPECT_TRUE(sphere->is_movable());
  EXPECT_FALSE(sphere->get_can_rotate());
  // The sphere looks for obstacles but is none itself. Its type 4 is also missing from its own
  // groups, so two camera spheres would not stop each other.
  EXPECT_FALSE(sphere->can_be_collided());
  EXPECT_FALSE(sphere->can_slide());
  EXPECT_EQ(sphere->get_collision_type(), 4);
  EXPECT_EQ(sphere->get_collision_groups(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_NE(sphere->get_collision_object(), nullptr);
}

TEST_F(ThirdPersonCameraTest, AWallStopsTheBodyAndTheOpenDistanceSettlesOnTheZoom) {
  ThirdPersonCameraNode& cam = make_controller();
  // The target faces +z: the camera sits behind it, towards -z, and above.
  CollisionVolumeNode* wall = add_wall(-2.5f, -3.0f);
  cam.update();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_LT(reported.back(), cam.zoom);
  // The near face of the wall is at -2.5, so the body has to stay on the target's side of it while
  // still being raised above the ground.
  EXPECT_GT(cam.get_body_position().z, -2.5f);
  EXPECT_GT(cam.get_body_position().y, 0.0f);
  const float walled = reported.back();

  // Deleting the holder takes the wall with it, so the wall pointer must not be used from here on.
  delete wall->get_parent();
  cam.update();
  EXPECT_GT(reported.back(), walled);
  // The target stands at the origin and faces +z, so the horizontal distance appears directly as a
  // negative z.
  EXPECT_NEAR(cam.get_body_position().z, -cam.distance, 1e-3f);

  // Without a mesh there is no lift: the open distance is the zoom's
  // hypotenuse over the pitch.
  cam.set_zoom(8.0f);
  std::vector<float> gaps;
  for (int i = 0; i < 60; ++i) {
    const float before = reported.back();
    cam.update();
    // The change in reported distance made by one update. The loop below wants these steps to
    // shrink, which means the camera eases towards its zoom without speeding up. The small
    // tolerance absorbs rounding once the steps are close to zero.
    gaps.push_back(std::fabs(reported.back() - before));
  }
  for (size_t i = 1; i < gaps.size(); ++i) EXPECT_LE(gaps[i], gaps[i - 1] + 1e-5f) << i;
  const float pitch = cam.base_pitch;
  // The camera is 8 back and 8 * sin(20 degrees), about 2.74, up, which gives a distance of about
  // 8.46. The distance member counts the horizontal part alone and settles at 8.
  EXPECT_NEAR(reported.back(), std::hypot(8.0f, 8.0f * std::sin(pitch)), 1e-2f);
  EXPECT_NEAR(cam.distance, 8.0f, 1e-3f);
}

TEST_F(ThirdPersonCameraTest, ZoomAndRotation) {
  ThirdPersonCameraNode& cam = make_controller();
  EXPECT_FLOAT_EQ(cam.distance, 5.25f);
  EXPECT_FLOAT_EQ(cam.zoom, 5.25f);
  EXPECT_FLOAT_EQ(cam.zoom_factor, 1.0f);
  EXPECT_EQ(cam.auto_return_enabled, 1);

  struct Row {
    const char* what;
    std::function<void(ThirdPersonCameraNode&)> act;
    std::function<void(ThirdPersonCameraNode&)> check;
  };
  // The rows run in order on one controller, so state carries over. The override of 3 from the
  // first row stays in force until the second row releases it, and the downward pitch starts from
  // the upper limit.
  const std::vector<Row> rows = {
      {"override holds against a larger zoom",
       [](auto& c) {
         c.set_zoom_override(3.0f);
         c.set_zoom(10.0f);
       },
       [](auto& c) { EXPECT_FLOAT_EQ(c.zoom, 3.0f); }},
      {"override released",
       [](auto& c) {
         // Zero stands for no override, after which set_zoom takes effect again.
         c.set_zoom_override(0.0f);
         c.set_zoom(10.0f);
       },
       [](auto& c) { EXPECT_FLOAT_EQ(c.zoom, 10.0f); }},
      {"zoom raised to its minimum", [](auto& c) { c.set_zoom(0.0f); },
       [](auto& c) { EXPECT_FLOAT_EQ(c.zoom, THIRD_PERSON_ZOOM_MIN); }},
      {"huge pitch up", [](auto& c) { c.add_rotation(1e6f, 0.0f); },
       [](auto& c) { EXPECT_FLOAT_EQ(c.pitch_offset + c.base_pitch, THIRD_PERSON_PITCH_MAX); }},
      {"huge pitch down", [](auto& c) { c.add_rotation(-1e6f, 0.0f); },
       [](auto& c) { EXPECT_FLOAT_EQ(c.pitch_offset + c.base_pitch, THIRD_PERSON_PITCH_MIN); }},
      {"yaw adds up", [](auto& c) { c.add_rotation(0.0f, 0.25f); },
       [](auto& c) { EXPECT_FLOAT_EQ(c.yaw_delta, 0.25f); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.act(cam);
    row.check(cam);
  }

  // Following keeps the world heading while the target turns.
  cam.set_rotation(0.0f, 0.0f);
  cam.update();
  const float yaw_before = camera_yaw();
  cam.set_following(true);
  // A quarter turn of the target. The controller has to make up for all of it in the first update
  // already, since the heading is compared after each one.
  target->rotate_y(PI * 0.5f);
  for (int i = 0; i < 3; ++i) {
    cam.update();
    EXPECT_NEAR(camera_yaw(), yaw_before, 1e-4f);
  }

  // Without following a moving target swings the camera back behind it.
  cam.set_following(false);
  cam.add_rotation(0.0f, 1.0f);
  std::vector<float> deltas;
  for (int i = 0; i < 30; ++i) {
    // The swing back depends on the target moving, so it is shifted a little before every update.
    target->translate(0.1f, 0.0f, 0.0f);
    cam.update();
    deltas.push_back(std::fabs(cam.yaw_delta));
  }
  EXPECT_EQ(cam.auto_return, 1);
  EXPECT_LT(deltas.back(), deltas.front() * 0.1f);
  // Starts by comparing step 3 with step 2, which leaves the first updates free for the swing to
  // get going. From there on the offset has to fall with every step.
  for (size_t i = 3; i < deltas.size(); ++i) EXPECT_LT(deltas[i], deltas[i - 1]) << i;

  // Any user rotation ends the swing.
  cam.add_rotation(0.0f, 0.1f);
  EXPECT_EQ(cam.auto_return, 0);
  target->translate(0.1f, 0.0f, 0.0f);
  cam.update();
  // After one small move, two updates are enough for the swing to be on again.
  cam.update();
  EXPECT_EQ(cam.auto_return, 1);
  cam.set_rotation(0.1f, 0.2f);
  EXPECT_EQ(cam.auto_return, 0);
  // Setting the rotation also brings the two yaw records in line, in addition to ending the swing.
  EXPECT_FLOAT_EQ(cam.accumulated_yaw, cam.last_yaw);
}

TEST_F(ThirdPersonCameraTest, HeadBoneIsFoundButTheTargetNodeIsLookedAt) {
  target->set_position(3.0f, 0.0f, 4.0f);
  ThirdPersonCameraNode& cam = make_controller();
  int resets = 0;
  cam.head_mode_reset.connect([&resets] { ++resets; });
  CountedPtr<Mesh> skinned = target_mesh({"bip01", "bip01 head"});
  // The controller already exists, so finding the bone here shows that it reacts to the object's
  // mesh change and not just to init.
  object->set_mesh(skinned.get(), 0);
  ASSERT_NE(cam.head_bone, nullptr);
  EXPECT_STREQ(cam.head_bone->get_name(), "bip01 head");
  // The mesh is 2 high: the head offset is that full height and the base look offset half of it.
  // The bone's own 1.8 plays no part.
  EXPECT_NEAR(cam.head_offset.y, 2.0f, 1e-4f);
  EXPECT_NEAR(cam.base_look_offset.y, 1.0f, 1e-4f);

  // Close in below the head-look distance: still the node's position (the
  // head mode is cleared before it is read).
  cam.head_mode = 1;
  cam.set_zoom(THIRD_PERSON_ZOOM_MIN);
  // The distance eases in, so it takes a number of updates to fall below the head-look distance.
  // The look point has to stay on the node all the way, not merely at the end.
  for (int i = 0; i < 40; ++i) {
    cam.update();
    EXPECT_NEAR(cam.look_point.x, 3.0f, 1e-5f);
    EXPECT_NEAR(cam.look_point.y, 0.0f, 1e-5f);
    EXPECT_NEAR(cam.look_point.z, 4.0f, 1e-5f);
  }
  EXPECT_LT(cam.distance, THIRD_PERSON_HEAD_LOOK_DISTANCE);
  // The mode goes from 1 to 0 once, and the remaining updates of the loop must not send the signal
  // again.
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(cam.head_mode, 0);

  // A mesh without the bone forgets the old skeleton's bone.
  CountedPtr<Mesh> plain = target_mesh({"bip01"});
  object->set_mesh(plain.get(), 0);
  // The bone belonged to the mesh content that was just replaced, so a kept pointer would refer to
  // a destroyed bone.
  EXPECT_EQ(cam.head_bone, nullptr);
  object->set_mesh(skinned.get(), 0);
  ASSERT_NE(cam.head_bone, nullptr);

  // The target object goes while the camera follows it.
  delete object;
  object = nullptr;
  EXPECT_EQ(cam.target_object, nullptr);
  EXPECT_EQ(cam.head_bone, nullptr);
  // The target node is still there without its mesh object, so the look point must remain at its
  // position.
  cam.update();
  EXPECT_NEAR(cam.look_point.x, 3.0f, 1e-5f);
  // And the target node itself.
  delete target;
  target = nullptr;
  EXPECT_EQ(cam.get_target_node(), nullptr);
  // With neither target nor object left, an update still has to run through.
  cam.update();
}

TEST_F(ThirdPersonCameraTest, FieldOfViewFollowsTheVariable) {
  CameraController plain;
  plain.init(graph.get(), room);
  ASSERT_NE(plain.camera, nullptr);
  EXPECT_EQ(plain.body->get_parent(), room);
  EXPECT_EQ(plain.camera->get_parent(), plain.body);
  EXPECT_FLOAT_EQ(plain.camera->projection.fov, 45.0f);
  // A second set-up keeps the first rig.
  CameraNode* first_camera = plain.camera;
  plain.init(graph.get(), room);
  EXPECT_EQ(plain.camera, first_camera);
  // The second init is refused with a logged error, and the first rig stays in use.
  EXPECT_EQ(logged("Camera Controller", Logger::ERROR_MINOR),
            (std::vector<std::string>{"Camera controller set up twice\n"}));
  const Matrix4D before = plain.camera->projection.projection_matrix;
  vars.set_float_var("vg_fov", 70.0f);
  // No update was called in between, so the plain controller follows the variable through its
  // change signal.
  EXPECT_FLOAT_EQ(plain.camera->projection.fov, 70.0f);
  Projection expected;
  // Uses the camera's own near, far and aspect values, so a mismatch of the matrices can come from
  // the field of view alone.
  expected.set_perspective(70.0f, plain.camera->projection.near, plain.camera->projection.far,
                           plain.camera->projection.aspect);
  EXPECT_FALSE(before.cmp(plain.camera->projection.projection_matrix));
  EXPECT_TRUE(expected.projection_matrix.cmp(plain.camera->projection.projection_matrix));

  // The third-person camera reads it every update, signal or not.
  ThirdPersonCameraNode& cam = make_controller();
  vars.block_signals();
  vars.set_float_var("vg_fov", 50.0f);
  vars.unblock_signals();
  // The change made while signals were blocked is not delivered afterwards, so the plain
  // controller stays at 70. The third-person one gets 50 by reading the variable in update.
  EXPECT_FLOAT_EQ(plain.camera->projection.fov, 70.0f);
  cam.update();
  EXPECT_FLOAT_EQ(cam.camera->projection.fov, 50.0f);

  // One current controller; a destroyed one leaves none.
  CameraController::set_current(&plain);
  EXPECT_TRUE(CameraController::is_current(&plain));
  EXPECT_FALSE(CameraController::is_current(&cam));
  CameraController::set_current(&cam);
  EXPECT_TRUE(CameraController::is_current(&cam));
  controller.reset();
  // Destroying the current controller clears the pointer. It does not fall back to the plain one
  // that was current before.
  EXPECT_EQ(CameraController::get_current(), nullptr);
  EXPECT_FALSE(CameraController::is_current(&plain));
}

TEST_F(ThirdPersonCameraTest, ControllerOutlivedByNothingItBuilt) {
  // The scene goes first: the controller forgets its rig.
  make_controller();
  graph.reset();
  // These nodes lived in the graph and died with it. Had the pointers been kept, the update and
  // the destruction below would touch freed nodes.
  EXPECT_EQ(controller->body, nullptr);
  EXPECT_EQ(controller->camera, nullptr);
  EXPECT_EQ(controller->collision_node, nullptr);
  controller->update();
  controller.reset();
}

}  // namespace
