/*
 * Checks how a volume node turns its original volume into world bounds, when it passes them to a
 * spatial index, and who frees the volume. The node keeps the original as given and a separate
 * world copy, from which its box is taken. Moving the node or an ancestor renews the copy, and a
 * node held by an index reports the new bounds unless that is switched off. Ownership is chosen by
 * the setter used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "tests/support/matrix_checks.h"
#include "tests/support/recording_spatial_index.h"

namespace {

using Scene::Node;
using Scene::VolumeNode;

// get_pos_size() is the upper corner and not an extent, which is why it is compared with hi.
void expect_box(const AABB& actual, const Vector3D& lo, const Vector3D& hi) {
  expect_near(actual.get_pos(), lo, 1e-4f);
  expect_near(actual.get_pos_size(), hi, 1e-4f);
}

// The box of the eight corners of [lo, hi] moved by m.
void box_of_corners(const Matrix4D& m, const Vector3D& lo, const Vector3D& hi, Vector3D& out_lo,
                    Vector3D& out_hi) {
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick hi for x, y and z: i = 5 gives (hi.x, lo.y, hi.z).
    const Vector3D c =
        m.transform(Vector3D(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
    // The first corner seeds both bounds, so whatever the caller passed in does not widen the box.
    if (i == 0) {
      out_lo = out_hi = c;
    } else {
      out_lo.min(c);
      out_hi.max(c);
    }
  }
}

// A box volume from lo to hi, owned by the node.
VolumeNode* boxed_node(const Vector3D& lo, const Vector3D& hi) {
  auto* n = new VolumeNode;
  auto box = std::make_unique<BoxVolume>();
  box->set(lo, hi);
  n->set_original_own_volume(box.release());
  return n;
}

class VolumeNodeTest : public ::testing::Test {
 protected:
  // The parent is turned by an angle that is no quarter turn, so the world box is wider than the
  // original and a skipped rotation would show.
  VolumeNodeTest() {
    parent.set_rotation(0, 0.6f, 0);
    parent.set_position(10, 0, -4);
  }
  Node parent;
  const Vector3D lo{-1, 0, -2}, hi{1, 3, 2};
};

TEST_F(VolumeNodeTest, BoundsFollowTheWorldMatrix) {
  VolumeNode* n = boxed_node(lo, hi);
  parent.add_child(n, false);
  n->set_position(2, 1, 0);
  Vector3D e_lo, e_hi;
  box_of_corners(n->get_world_matrix(), lo, hi, e_lo, e_hi);
  expect_box(n->get_aabb(), e_lo, e_hi);
  ASSERT_NE(n->get_volume(), nullptr);
  EXPECT_NE(n->get_volume(), n->get_original_volume());

  // Moving an ancestor moves the bounds too.
  parent.set_position(0, 5, 0);
  box_of_corners(n->get_world_matrix(), lo, hi, e_lo, e_hi);
  expect_box(n->get_aabb(), e_lo, e_hi);
}

TEST_F(VolumeNodeTest, ANodeThatCannotRotateOnlyMoves) {
  auto* n = new VolumeNode;
  n->set_cant_rotate(true);
  EXPECT_TRUE(n->get_cant_rotate());
  parent.add_child(n, false);
  auto box = std::make_unique<BoxVolume>();
  box->set(lo, hi);
  n->set_original_own_volume(box.release());
  n->set_position(2, 1, 0);
  // The parent's matrix places the node's position, but the box corners are merely shifted by the
  // result and not turned.
  const Vector3D at = parent.get_world_matrix().transform(Vector3D(2, 1, 0));
  expect_box(n->get_aabb(), lo + at, hi + at);
}

TEST_F(VolumeNodeTest, TheSecondBoxFlagTakesTheSecondBox) {
  VolumeNode* n = boxed_node(lo, hi);
  parent.add_child(n, false);
  n->set_use_second_box(true);
  n->update_volume();
  const AABB& second = n->get_volume()->get_second_aabb();
  expect_box(n->get_aabb(), second.get_pos(), second.get_pos_size());
  // Makes sure the two boxes differ here; were they equal, the check above would pass with the
  // flag ignored.
  EXPECT_GT(n->get_aabb().get_width(), n->get_volume()->get_aabb().get_width());
}

TEST(VolumeNodeIndex, UpdatesReachTheIndexOnlyWhenAsked) {
  RecordingSpatialIndex index;
  auto n = std::unique_ptr<VolumeNode>(boxed_node({0, 0, 0}, {1, 1, 1}));
  EXPECT_EQ(n->get_spatial_layer(), 0);
  index.insert_layer = 2;
  // Inserting stores the layer in the node, which changes from 0 to 2.
  index.insert(n.get());
  EXPECT_EQ(n->get_spatial_layer(), 2);

  n->set_position(5, 0, 0);
  EXPECT_EQ(index.updates, 1);
  ASSERT_EQ(index.updated_bounds.size(), 1u);
  EXPECT_FLOAT_EQ(index.updated_bounds[0].get_x1(), 5.0f);

  n->set_update_spatial(false);
  EXPECT_FALSE(n->get_update_spatial());
  // The index hears nothing of this move, so its count stays 1, while the node's own box still
  // goes to 9.
  n->set_position(9, 0, 0);
  EXPECT_EQ(index.updates, 1);
  EXPECT_FLOAT_EQ(n->get_aabb().get_x1(), 9.0f);

  // The node is destroyed while the index is alive and has to take itself out of it.
  n.reset();
  EXPECT_EQ(index.removals, 1);
  EXPECT_EQ(index.get_object_count(), 0u);
}

TEST(VolumeNodeOwnership, ExternalVolumesOutliveTheNodeAndOwnedOnesDie) {
  // An owned volume left behind would show in LeakSanitizer; a freed
  // external one in AddressSanitizer.
  auto external = std::make_unique<SphereVolume>();
  {
    VolumeNode n;
    n.set_original_external_volume(external.get());
    EXPECT_FALSE(n.owns_original_volume());
    EXPECT_EQ(n.get_original_volume(), external.get());
  }
  // Touches the volume after its node is gone; had the node freed it, this would read freed
  // memory.
  external->get_aabb();
  {
    VolumeNode n;
    n.set_original_own_volume(new SphereVolume);
    EXPECT_TRUE(n.owns_original_volume());
    // Replacing an owned volume frees it; replacing an external one does not.
    n.set_original_external_volume(external.get());
    n.set_original_own_volume(new SphereVolume);
  }
  external->get_aabb();
}

TEST(VolumeNodeOwnership, SettingTheHeldVolumeAgainKeepsIt) {
  VolumeNode n;
  auto* box = new BoxVolume;
  box->set(Vector3D(0, 0, 0), Vector3D(2, 2, 2));
  n.set_original_own_volume(box);
  n.set_position(1, 0, 0);
  // The new volume is also the old one, so freeing the old one first would leave the node with a
  // dangling pointer.
  n.set_original_own_volume(box);
  EXPECT_EQ(n.get_original_volume(), box);
  EXPECT_TRUE(n.owns_original_volume());
  ASSERT_NE(n.get_volume(), nullptr);
  // The box from 0 to 2 is moved by 1 along x, giving 1 to 3.
  expect_box(n.get_aabb(), {1, 0, 0}, {3, 2, 2});
  // Without a volume the node has no world copy and skips updates.
  n.set_original_volume(nullptr, true);
  EXPECT_EQ(n.get_volume(), nullptr);
  EXPECT_EQ(n.get_original_volume(), nullptr);
  n.set_position(4, 0, 0);
}

// Hooks of a volume node subclass, in the order one volume change runs them.
class CountingVolumeNode : public VolumeNode {
 public:
  void volume_changed() override { order.push_back('c'); }
  void volume_updated() override { order.push_back('u'); }
  std::vector<char> order;
};

TEST(VolumeNodeHooks, ChangeRunsBeforeTheUpdate) {
  CountingVolumeNode n;
  n.set_original_own_volume(new SphereVolume);
  n.refresh_volume();
  // Setting the volume and refreshing it each run the pair once, with the change hook ahead of the
  // update hook.
  EXPECT_EQ(n.order, (std::vector<char>{'c', 'u', 'c', 'u'}));
  n.release_volumes();
  EXPECT_EQ(n.get_volume(), nullptr);
  EXPECT_EQ(n.get_type(), 0);
  EXPECT_EQ(n.get_preferred_spatial_layer(), 0);
}

}  // namespace
