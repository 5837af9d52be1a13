/*
 * Tests how an animated mesh node binds clips to skeletons and plays them. A clip built in the
 * test goes to a node directly or through the mesh's bindings; a manual clock moves time on, and
 * the node's update then poses its skeleton. The checks look at the animator in the node's slot
 * and at the child bone's matrix.
 */
#include "core_engine/scene/visual/nodes/animated_mesh_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/graphics/engine3d/animation/clip_builder.h"
#include "tests/core_engine/scene/visual/nodes/mesh_nodes.h"
#include "tests/support/matrix_checks.h"

using Scene::AnimatedMeshNode;

namespace {

// A quaternion holds the sine and cosine of half the angle, hence 360 and not 180: 90 degrees
// gives about (0, 0.707, 0, 0.707).
Quaternion about_y(float degrees) {
  const float half = degrees * 3.14159265f / 360.0f;
  return {0, std::sin(half), 0, std::cos(half)};
}

// The child turns 0 to 90 degrees about y over one second of clip time.
CountedPtr<Animation> turning_clip(bool loaded) {
  auto a = clip_builder::clip({clip_builder::channel("child", {{0, about_y(0), {0, 1, 0}},
                                                               {1000, about_y(90), {0, 1, 0}}})},
                              1000);
  a->set_loaded(loaded);
  return a;
}

class AnimatedMeshNodeTest : public ::testing::Test {
 protected:
  AnimatedMeshNodeTest() {
    mesh_nodes::add_skinned_surface(source);
    mesh_nodes::add_two_bones(source);
  }

  // The timer has to be updated after the clock moves, or the node's next update would still see
  // the old time.
  void advance(int64_t ms) {
    clock.advance_milliseconds(ms);
    timer.update();
  }

  // Returns a copy, so a pose taken before an update can be compared with the one after it.
  static Matrix4D child_of(AnimatedMeshNode& node) {
    return node.get_mesh(0)->get_skeleton()->get_bone(1)->model_matrix;
  }

  ManualClock clock;
  CentralTimer timer;
  Mesh source;
};

}  // namespace

// A clip that is still loading gets no animator, however much time passes; the first update after
// the load makes one. A second node, given a loaded clip at that moment, serves as the reference
// for the pose.
TEST_F(AnimatedMeshNodeTest, PendingClipStartsAtTheFirstUpdateAfterItLoads) {
  AnimatedMeshNode late;
  EXPECT_STREQ(late.get_name(), "Animated Mesh Node");
  late.set_mesh(&source, 0);
  CountedPtr<Animation> pending = turning_clip(false);
  late.set_animation(pending, 0);
  EXPECT_EQ(late.get_animator(0), nullptr);
  advance(300);
  late.update();
  EXPECT_EQ(late.get_animator(0), nullptr);

  pending->set_loaded(true);
  advance(400);
  late.update();
  ASSERT_NE(late.get_animator(0), nullptr);
  // The time before the load does not count: both poses are at clip time 0.
  AnimatedMeshNode ready;
  ready.set_mesh(&source, 0);
  ready.set_animation(turning_clip(true), 0);
  ASSERT_NE(ready.get_animator(0), nullptr);
  expect_near(child_of(late), child_of(ready));

  const Matrix4D before = child_of(late);
  // Cleared by hand so that the check below proves the next update sets it.
  late.get_mesh(0)->skinning_dirty = 0;
  advance(100);
  late.update();
  ready.update();
  EXPECT_EQ(late.get_mesh(0)->skinning_dirty, 1);
  expect_near(child_of(late), child_of(ready));
  // The two nodes would also agree if neither had moved, so this makes sure the pose did change.
  float difference = 0.0f;
  for (int i = 0; i < 16; ++i) difference += std::fabs(child_of(late).m[i] - before.m[i]);
  EXPECT_GT(difference, 1e-3f);
}

// Without a skeleton there is nothing to animate: the clip is not stored, and a null clip or an
// update changes nothing either.
TEST_F(AnimatedMeshNodeTest, MeshWithoutSkeletonTakesNoClip) {
  Mesh flat;
  mesh_nodes::add_quad(flat, 0, 1, 0, 1);
  AnimatedMeshNode node;
  node.set_mesh(&flat, 0);
  node.set_animation(turning_clip(true), 0);
  EXPECT_TRUE(node.animations.empty());
  EXPECT_TRUE(node.animators.empty());
  node.set_animation(CountedPtr<Animation>(), 0);
  node.update();
  EXPECT_TRUE(node.animators.empty());
}

TEST_F(AnimatedMeshNodeTest, BoundClipFollowsTheMeshAndANewSkeleton) {
  CountedPtr<Animation> clip = turning_clip(true);
  source.bindings.emplace_back(CountedPtr<ITSManagedObject>(clip.get()), 41);
  AnimatedMeshNode node;
  node.set_mesh(&source, 0);
  ASSERT_EQ(node.animations.size(), 1u);
  EXPECT_EQ(node.animations[0].get(), clip.get());
  ASSERT_NE(node.get_animator(0), nullptr);
  advance(100);
  node.update();

  // Another skeleton: the old animator goes with the old one, and the next
  // update makes one for the new skeleton.
  Mesh other;
  mesh_nodes::add_quad(other, 0, 1, 0, 1);
  mesh_nodes::add_two_bones(other);
  node.set_mesh(&other, 0);
  // The animator is dropped as soon as the mesh changes, before any update, so it cannot go on
  // posing the old skeleton.
  EXPECT_EQ(node.get_animator(0), nullptr);
  for (int i = 0; i < 3; ++i) {
    advance(100);
    node.update();
  }
  ASSERT_NE(node.get_animator(0), nullptr);
  // The node poses a skeleton of its own, not the one belonging to the mesh it was given.
  EXPECT_NE(node.get_mesh(0)->get_skeleton(), other.get_skeleton());
  // A mesh bound to no clip keeps the slot's clip.
  EXPECT_EQ(node.animations[0].get(), clip.get());
}
