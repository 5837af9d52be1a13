/*
 * Tests the camera node's view, projection and frustum, its keyframe animation, its place as the
 * graph's active camera and the record it hands to the renderer. Expected values are worked out
 * apart from the node, from plain geometry or from a track whose keys are simple functions of
 * their index. The animation tests move a manual clock and update the timer before the camera's
 * own update, because its playback follows that timer.
 */
#include "core_engine/scene/visual/nodes/camera_node.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/types/keyframe_track.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/camera_constants.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "tests/support/matrix_checks.h"

using namespace Scene;

namespace {

// A point exactly on a plane counts as inside.
bool inside(const FrustumVolume& frustum, const Vector3D& p) {
  for (const Plane& plane : frustum.get_planes()) {
    if (plane.get_distance(p) < 0.0f) return false;
  }
  return true;
}

// Scales the tangent of half the angle by 0.75 and turns it back into a full angle. For 60
// degrees, tan 30 = 0.577 becomes 0.433, which is half of about 46.83 degrees.
float expected_fov(float angle) {
  const double a = angle * std::numbers::pi / 180.0;
  return static_cast<float>(2.0 * std::atan(std::tan(a / 2.0) * 0.75) * 180.0 / std::numbers::pi);
}

// Sixty keys, two seconds: key k has the eye at (k, 0, 10) looking at
// (k, 0, 0), angle 60 and extra k.
KeyframeTrack make_track() {
  KeyframeTrack track;
  for (int k = 0; k < 60; ++k) {
    const auto f = static_cast<float>(k);
    // The eight values are eye, target, angle and extra. Sixty keys in two seconds make 30 keys a
    // second, so the eye's x is 30 times the offset.
    track.keys.push_back({{f, 0.0f, 10.0f, f, 0.0f, 0.0f, 60.0f, f}});
  }
  return track;
}

// The camera's clock runs on the default timer of a manual clock.
class CameraAnimationTest : public ::testing::Test {
 protected:
  // The timer reads the clock only when updated, so both calls are needed before the camera can
  // see the new time.
  void step(int64_t ms) {
    clock.advance_milliseconds(ms);
    timer.update();
  }

  ManualClock clock;
  CentralTimer timer{""};
  KeyframeTrack track = make_track();
  // Declared last so that the clock and timer exist before the camera is made and outlive it.
  std::unique_ptr<CameraNode> camera = std::make_unique<CameraNode>();
};

}  // namespace

// set_view converts the angle it is given, while set_view_direct takes it as the field of view
// unchanged.
TEST(CameraNode, ViewPutsTheTargetAheadAndConvertsTheAngle) {
  struct Case {
    Vector3D eye;
    Vector3D target;
    float angle;
    bool direct;
    float fov;
  };
  const Case cases[] = {
      {{0, 0, 10}, {0, 0, 0}, 60.0f, false, expected_fov(60.0f)},
      {{5, 3, -2}, {-4, 1, 7}, 90.0f, false, expected_fov(90.0f)},
      {{5, 3, -2}, {-4, 1, 7}, 60.0f, true, 60.0f},
  };
  for (const Case& c : cases) {
    CameraNode camera;
    if (c.direct) {
      camera.set_view_direct(c.eye, c.target, c.angle);
    } else {
      camera.set_view(c.eye, c.target, c.angle);
    }
    EXPECT_NEAR(camera.projection.fov, c.fov, 1e-4f);
    const float distance = (c.target - c.eye).length();
    // The camera looks down -z in view space, so the target must land straight ahead at its
    // distance from the eye: (0, 0, -10) in the first case.
    expect_near(camera.projection.view_matrix * c.target, Vector3D(0, 0, -distance), 1e-3f);
    expect_near(camera.get_world_position(), c.eye, 1e-4f);
    // The target mirrored through the eye, (0, 0, 20) in the first case. It tells a correct view
    // from one that faces backwards.
    const Vector3D behind = c.eye - (c.target - c.eye);
    EXPECT_TRUE(inside(camera.get_frustum(), c.target));
    EXPECT_FALSE(inside(camera.get_frustum(), behind));
  }
  // Pins the helper to a fixed number, so that the cases above do not rest on its formula alone.
  EXPECT_NEAR(expected_fov(60.0f), 46.8264f, 1e-3f);
}

// Setting the ratio the camera already has leaves the matrix alone, and an orthographic camera
// ignores a new ratio; in each case the frustum is still rebuilt. The second half moves the far
// and near planes and watches points on the view axis enter or leave the frustum.
TEST(CameraNode, AspectAndPlanes) {
  struct Case {
    bool orthographic;
    float ratio;
    bool matrix_changes;
  };
  const Case cases[] = {
      {false, PROJECTION_DEFAULTS[3], false},
      {false, 2.0f, true},
      {true, 2.0f, false},
  };
  for (const Case& c : cases) {
    CameraNode camera;
    if (c.orthographic) camera.projection.set_orthogonal(20.0f, 10.0f, 1.0f, 100.0f);
    camera.set_view_direct({0, 0, 10}, {0, 0, 0}, 60.0f);
    const Matrix4D before = camera.projection.projection_matrix;
    const float aspect = camera.projection.aspect;
    // A stale frustum shows whether set_aspect rebuilds it.
    camera.frustum.set_from_matrix(IDENTITY);
    camera.set_aspect(c.ratio);
    // Compares the bytes, so an unchanged matrix has to be exactly the same and not just close.
    EXPECT_EQ(std::memcmp(before.m, camera.projection.projection_matrix.m, sizeof before.m) != 0,
              c.matrix_changes);
    if (!c.matrix_changes) {
      EXPECT_EQ(camera.projection.aspect, aspect);
    }
    EXPECT_TRUE(inside(camera.get_frustum(), {0, 0, -50}));
  }

  CameraNode camera;
  EXPECT_EQ(camera.get_near_plane(), CAMERA_DEFAULT_NEAR_PLANE);
  camera.set_view_direct({0, 0, 0}, {0, 0, -1}, 60.0f);
  EXPECT_TRUE(inside(camera.get_frustum(), {0, 0, -500}));
  camera.set_far_plane(100.0f);
  EXPECT_EQ(camera.get_far_plane(), 100.0f);
  // Without another view call, moving the far plane to 100 must shut out the point at 500 that was
  // inside before.
  EXPECT_FALSE(inside(camera.get_frustum(), {0, 0, -500}));
  EXPECT_TRUE(inside(camera.get_frustum(), {0, 0, -99}));
  EXPECT_TRUE(inside(camera.get_frustum(), {0, 0, -1}));
  camera.set_near_plane(5.0f);
  EXPECT_EQ(camera.get_near_plane(), 5.0f);
  EXPECT_FALSE(inside(camera.get_frustum(), {0, 0, -1}));
}

TEST(CameraNode, ParentMovesTheView) {
  SceneGraph graph(false, 32.0f, 0, 0, 256, 256, 8);
  auto* parent = new Node;
  graph.get_root_node()->add_child(parent, true);
  CameraNode* camera = graph.create_camera_node();
  parent->add_child(camera, true);
  camera->set_view_direct({0, 0, 10}, {0, 0, 0}, 60.0f);
  // Nothing is called on the camera after this, so the move itself has to carry through to its
  // matrices and frustum.
  parent->set_position(100.0f, 0.0f, 0.0f);
  expect_near(camera->projection.camera_matrix.get_translation(), Vector3D(100, 0, 10), 1e-4f);
  EXPECT_TRUE(inside(camera->get_frustum(), {100, 0, 0}));
  // The old target is now 100 units to the side at a depth of 10, well outside a 60 degree view.
  EXPECT_FALSE(inside(camera->get_frustum(), {0, 0, 0}));
}

TEST_F(CameraAnimationTest, SpeedAdvancesTheOffset) {
  camera->set_cam_animation(&track, 2.0f);
  camera->play_cam_animation();
  step(100);
  camera->update();
  // 100 ms at speed 2 is 0.2 seconds of track, and 0.2 * 30 puts the eye at key 6. The next 50 ms
  // add another 0.1.
  EXPECT_NEAR(camera->get_cam_animation_offset(), 0.2f, 1e-5f);
  EXPECT_TRUE(camera->is_cam_animation_playing());
  expect_near(camera->get_world_position(), Vector3D(6, 0, 10), 1e-3f);
  step(50);
  camera->update();
  EXPECT_NEAR(camera->get_cam_animation_offset(), 0.3f, 1e-5f);
}

// Mode 0 seeks from the start, 1 from the current offset and 2 from the end. A seek poses the
// camera at once, without an update, whether or not the animation is playing.
TEST_F(CameraAnimationTest, SeekModes) {
  const float length = camera->get_cam_animation_length();
  EXPECT_EQ(length, 0.0f);
  camera->set_cam_animation(&track, 1.0f);
  ASSERT_FLOAT_EQ(camera->get_cam_animation_length(), 2.0f);

  for (const bool playing : {false, true}) {
    camera->set_cam_animation(&track, 1.0f);
    if (playing) camera->play_cam_animation();
    // From the end: 2.0 - 1.0 = 1.0 seconds, which is key 30.
    camera->seek_cam_animation(-1.0f, 2);
    EXPECT_FLOAT_EQ(camera->get_cam_animation_offset(), 1.0f);
    expect_near(camera->get_world_position(), Vector3D(30, 0, 10), 1e-3f);
    // The key's angle is converted the way set_view does it, not taken directly.
    EXPECT_NEAR(camera->projection.fov, expected_fov(60.0f), 1e-4f);
  }

  // The last pass of the loop left the animation playing.
  camera->pause_cam_animation();
  // Relative to the current offset: 1.0 + 0.5 = 1.5 seconds, which is key 45.
  camera->seek_cam_animation(0.5f, 1);
  EXPECT_FLOAT_EQ(camera->get_cam_animation_offset(), 1.5f);
  expect_near(camera->get_world_position(), Vector3D(45, 0, 10), 1e-3f);
  camera->seek_cam_animation(0.25f, 0);
  EXPECT_FLOAT_EQ(camera->get_cam_animation_offset(), 0.25f);

  // Another mode keeps the offset and still poses the camera.
  camera->set_view_direct({-50, 0, 0}, {0, 0, 0}, 60.0f);
  camera->seek_cam_animation(1.0f, 7);
  EXPECT_FLOAT_EQ(camera->get_cam_animation_offset(), 0.25f);
  // Offset 0.25 falls at 7.5 keys, halfway between keys 7 and 8, so the eye is interpolated.
  expect_near(camera->get_world_position(), Vector3D(7.5f, 0, 10), 1e-3f);
}

// Playback stops at either end with the offset held there. Backwards, 0.5 - 1.0 is held at 0;
// forwards, 1.5 + 1.0 is held at the length, 2.0.
TEST_F(CameraAnimationTest, EndsStopPlayback) {
  camera->set_cam_animation(&track, -1.0f);
  camera->seek_cam_animation(0.5f, 0);
  camera->play_cam_animation();
  step(1000);
  camera->update();
  EXPECT_EQ(camera->get_cam_animation_offset(), 0.0f);
  EXPECT_FALSE(camera->is_cam_animation_playing());

  camera->set_cam_animation_speed(1.0f);
  camera->seek_cam_animation(1.5f, 0);
  camera->play_cam_animation();
  step(1000);
  camera->update();
  EXPECT_EQ(camera->get_cam_animation_offset(), 2.0f);
  EXPECT_FALSE(camera->is_cam_animation_playing());
}

// Covers a track without keys, a cleared track and the sampling getters. Neither of the first two
// can be played, and an empty track leaves the camera's pose and field of view as they were.
TEST_F(CameraAnimationTest, NoKeysNoTrackAndSamplers) {
  KeyframeTrack empty;
  camera->set_view_direct({1, 2, 3}, {0, 0, 0}, 50.0f);
  const Matrix4D pose = camera->get_world_matrix();
  camera->set_cam_animation(&empty, 1.0f);
  camera->play_cam_animation();
  step(100);
  camera->update();
  EXPECT_FALSE(camera->is_cam_animation_playing());
  expect_near(camera->get_world_matrix(), pose);
  EXPECT_EQ(camera->projection.fov, 50.0f);

  camera->set_cam_animation(&track, 1.0f);
  camera->seek_cam_animation(0.5f, 0);
  camera->clear_cam_animation();
  // Clearing drops the track but keeps the offset; the length becomes 0 and a sampled position is
  // the origin.
  EXPECT_EQ(camera->get_cam_animation_offset(), 0.5f);
  camera->play_cam_animation();
  EXPECT_FALSE(camera->is_cam_animation_playing());
  EXPECT_EQ(camera->get_cam_animation_length(), 0.0f);
  expect_near(camera->get_cam_animation_position(), Vector3D(0, 0, 0), 0.0f);

  camera->set_cam_animation(&track, 1.0f);
  camera->seek_cam_animation(1.0f, 0);
  camera->play_cam_animation();
  const Matrix4D posed = camera->get_world_matrix();
  // Without an argument a sampler reads at the current offset, here 1.0 and key 30; with one it
  // reads at that time, so 0.5 gives key 15. The checks after these show that sampling neither
  // moves the offset, stops playback nor changes the pose.
  expect_near(camera->get_cam_animation_position(), Vector3D(30, 0, 10), 1e-4f);
  expect_near(camera->get_cam_animation_target(0.5f), Vector3D(15, 0, 0), 1e-4f);
  EXPECT_FLOAT_EQ(camera->get_cam_animation_angle(), 60.0f);
  EXPECT_FLOAT_EQ(camera->get_cam_animation_extra(), 30.0f);
  EXPECT_FLOAT_EQ(camera->get_cam_animation_extra(0.1f), 3.0f);
  EXPECT_EQ(camera->get_cam_animation_offset(), 1.0f);
  EXPECT_TRUE(camera->is_cam_animation_playing());
  expect_near(camera->get_world_matrix(), posed);
}

TEST(CameraNode, ActiveCameraAndTarget) {
  ClientSceneGraph graph;
  CameraNode outside;
  // A camera outside any graph has nowhere to register, so this must do nothing to the graph.
  outside.set_active();
  EXPECT_EQ(graph.get_active_camera(), nullptr);

  // Destroying a camera in the tree empties the active camera, whichever it is.
  CameraNode* first = graph.create_camera_node();
  CameraNode* second = graph.create_camera_node();
  graph.get_root_node()->add_child(first, true);
  graph.get_root_node()->add_child(second, true);
  first->set_active();
  EXPECT_EQ(graph.get_active_camera(), first);
  // The camera deleted here is not the active one, yet the active camera is still cleared.
  delete second;
  EXPECT_EQ(graph.get_active_camera(), nullptr);

  // Removed for later deletion: no longer active at once.
  first->set_active();
  auto* target = new Node;
  graph.get_root_node()->add_child(target, true);
  first->set_target_node(target);
  EXPECT_EQ(first->get_target_node(), target);
  // The camera's link to its target must not outlive the target.
  delete target;
  EXPECT_EQ(first->get_target_node(), nullptr);
  graph.delete_node_deferred(first);
  EXPECT_EQ(graph.get_active_camera(), nullptr);
  // The node is destroyed only here, although it stopped being the active camera when it was
  // queued.
  graph.process_deferred_deletes();
  EXPECT_EQ(graph.get_deferred_count(), 0u);
}

TEST(CameraNode, FillRenderCameraSharesOneRecord) {
  CameraNode camera;
  camera.set_view_direct({3, 4, 5}, {0, 0, 0}, 60.0f);
  camera.extra_params = {1.0f, 2.0f, 3.0f};
  RenderListSet set;
  set.frame_state->world_offset_x = -64.0f;
  set.frame_state->world_offset_z = 128.0f;
  camera.fill_render_camera(set);
  // Holding a reference keeps this record alive after the second fill, so the two can be compared.
  CountedPtr<Camera> first = set.frame_state->cameras[0];
  ASSERT_TRUE(first);
  // Frame state, the four main lists and this copy.
  EXPECT_EQ(first->ref_count, 6);
  for (uint32_t k = 0; k < RenderListSet::kListCount; ++k) {
    // The lists up to LIST_GUI share the one record; the lists after it must not point to it.
    EXPECT_EQ(set.lists[k]->camera.get() == first.get(), k <= RenderListSet::LIST_GUI) << k;
  }
  EXPECT_EQ(first->world_offset_x, -64.0f);
  EXPECT_EQ(first->world_offset_z, 128.0f);
  EXPECT_EQ(set.frame_state->camera_extra, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  expect_near(first->view, camera.projection.view_matrix);
  expect_near(first->projection, camera.projection.projection_matrix);
  expect_near(first->position, Vector3D(3, 4, 5), 1e-4f);

  camera.fill_render_camera(set);
  // A new fill makes a new record and leaves the old one to its other holders. Only this test's
  // copy of the first remains, and the new one is held by the frame state and four lists, five in
  // all.
  EXPECT_NE(set.frame_state->cameras[0].get(), first.get());
  EXPECT_EQ(first->ref_count, 1);
  EXPECT_EQ(set.frame_state->cameras[0]->ref_count, 5);

  camera.set_view_direct({0, 0, 9}, {0, 0, 0}, 70.0f);
  // Refreshes the camera of a single list, which must then show the new eye and, in params[0], the
  // new field of view.
  camera.update_render_camera(*set.lists[0]);
  expect_near(set.lists[0]->camera->position, Vector3D(0, 0, 9), 1e-4f);
  EXPECT_NEAR(set.lists[0]->camera->params[0], 70.0f, 1e-3f);
}
