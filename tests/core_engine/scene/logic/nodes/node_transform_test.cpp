/*
 * Checks a node's local and world matrices against products built from plain matrix loaders, and
 * checks which hooks a change sets off. The expected values come from expected_local, so the
 * node's own composing code is not used to judge itself. ThreeLevels supplies a tree of recording
 * nodes whose hook calls land in one journal, which is emptied before the step under test. The
 * table cases build their own nodes and do not depend on one another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/math/matrix4d.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "tests/core_engine/scene/logic/nodes/recording_node.h"
#include "tests/support/matrix_checks.h"

namespace {

using Scene::Node;
using Strings = std::vector<std::string>;

// T * Ry * Rx * Rz * S, built from the matrix loaders alone.
Matrix4D expected_local(const Vector3D& t, const Vector3D& angles, const Vector3D& s) {
  Matrix4D tm, ry, rx, rz, sm;
  tm.load_translate(t);
  ry.load_rotate_y(angles.y);
  rx.load_rotate_x(angles.x);
  rz.load_rotate_z(angles.z);
  sm.load_scale(s.x, s.y, s.z);
  // The rightmost factor acts first on a point: scale, then the turns about z, x and y, then the
  // move.
  return tm * ry * rx * rz * sm;
}

// Scale is set first and position last, yet the node must end up with expected_local of the same
// three parts.
void place(Node& n, const Vector3D& t, const Vector3D& angles, const Vector3D& s) {
  n.set_scale(s);
  n.set_rotation(angles);
  n.set_position(t);
}

// A root, its child and grandchild, each turned, scaled and moved.
struct ThreeLevels {
  // The nodes keep a reference to the journal, so it is declared before them and destroyed after
  // them.
  Strings journal;
  std::unique_ptr<RecordingNode> owner = std::make_unique<RecordingNode>("R", journal);
  RecordingNode& root = *owner;
  // Middle and leaf are handed to their parents in the constructor and are not deleted by this
  // struct; the unique_ptr holds the root alone.
  RecordingNode* middle = new RecordingNode("M", journal);
  RecordingNode* leaf = new RecordingNode("G", journal);
  const Vector3D rt{5, 1, -2}, ra{0.3f, 0.7f, -0.2f}, rs{2, 2, 2};
  const Vector3D mt{-1, 3, 4}, ma{-0.5f, 1.1f, 0.4f}, ms{1, 0.5f, 3};
  const Vector3D gt{2, -1, 0.5f}, ga{0.9f, -0.3f, 0.2f}, gs{1, 1, 1};

  ThreeLevels() {
    root.add_child(middle, false);
    middle->add_child(leaf, false);
    place(root, rt, ra, rs);
    place(*middle, mt, ma, ms);
    place(*leaf, gt, ga, gs);
    // Drops the hook calls made by the setup, so a test sees just those of its own steps.
    journal.clear();
  }
};

TEST(NodeTransforms, Table) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"world matrices are parent_world * local on every level",
       [] {
         ThreeLevels t;
         const Matrix4D r = expected_local(t.rt, t.ra, t.rs);
         const Matrix4D m = r * expected_local(t.mt, t.ma, t.ms);
         const Matrix4D g = m * expected_local(t.gt, t.ga, t.gs);
         expect_near(t.root.get_world_matrix(), r);
         expect_near(t.middle->get_world_matrix(), m);
         expect_near(t.leaf->get_world_matrix(), g);
         // The local transform acts first on a point.
         const Vector3D p{0.5f, -2, 1};
         const Vector3D by_hand =
             expected_local(t.rt, t.ra, t.rs)
                 .transform(expected_local(t.mt, t.ma, t.ms)
                                .transform(expected_local(t.gt, t.ga, t.gs).transform(p)));
         expect_near(t.leaf->get_world_matrix().transform(p), by_hand, 1e-4f);
       }},
      {"set_position on the middle node notifies its subtree and moves the leaf",
       [] {
         ThreeLevels t;
         // Reading the world matrix first means that a result kept from this call would be stale
         // after the move below.
         t.leaf->get_world_matrix();
         const Vector3D moved{7, -3, 2};
         t.middle->set_position(moved);
         // The digits are orientation changed, then position changed, so 01 is a pure move. The
         // leaf hears twice, through its own hook and the ancestor hook, while the root above the
         // moved node hears nothing.
         EXPECT_EQ(t.journal, (Strings{"own M 01", "own G 01", "ancestor G 01"}));
         const Matrix4D m = expected_local(t.rt, t.ra, t.rs) * expected_local(moved, t.ma, t.ms);
         expect_near(t.leaf->get_world_position(),
                     (m * expected_local(t.gt, t.ga, t.gs)).get_translation(), 1e-4f);
       }},
      {"a child that cannot rotate keeps an identity block but follows the position",
       [] {
         Node parent;
         // A quarter turn about y takes (1, 2, 3) to (3, 2, -1), so with the parent at x = 10 the
         // child lands at (13, 2, -1) while its own axes stay unturned.
         parent.set_rotation(0, 1.5707964f, 0);
         parent.set_position(10, 0, 0);
         auto* child = new Node;
         parent.add_child(child, false);
         child->set_position(1, 2, 3);
         child->set_can_rotate(false);
         Matrix4D expected = IDENTITY;
         expected.set_translation(parent.get_world_matrix().transform(Vector3D(1, 2, 3)));
         expect_near(child->get_world_matrix(), expected);
         EXPECT_NEAR(child->get_world_position().z, -1.0f, 1e-5f);
       }},
      {"scaling by 2 and back restores the matrix",
       [] {
         Node n;
         n.set_rotation(0.2f, 0.4f, 0.6f);
         n.set_position(1, 2, 3);
         const Matrix4D before = n.get_transform();
         n.set_scale(Vector3D(2, 2, 2));
         // Scale is the last factor of the local matrix, so doubling it equals multiplying the
         // unscaled matrix by a scale of 2 from the right.
         expect_near(n.get_transform(), before * expected_local({}, {}, {2, 2, 2}));
         n.set_scale(Vector3D(1, 1, 1));
         expect_near(n.get_transform(), before);
       }},
      {"an axis scaled to 0 stays collapsed",
       [] {
         Node n;
         n.set_scale(Vector3D(0, 1, 1));
         // Scaling x to 0 loses that axis, and the later factors 3 and 5 must leave it at exactly
         // 0 and not bring in a NaN from dividing by the old scale.
         n.set_scale(Vector3D(3, 1, 1));
         n.set_scale(Vector3D(5, 2, 2));
         const Matrix4D& m = n.get_transform();
         for (int i = 0; i < 3; ++i) EXPECT_EQ(m.m[i], 0.0f) << i;
       }},
      {"translate on a node that is not movable changes nothing",
       [] {
         Strings journal;
         RecordingNode n("N", journal);
         n.set_position(1, 1, 1);
         n.set_movable(false);
         const Matrix4D before = n.get_transform();
         journal.clear();
         // Both overloads must be refused without a hook call.
         n.translate(5, 5, 5);
         n.translate(Vector3D(1, 0, 0));
         EXPECT_TRUE(n.get_transform().cmp(before));
         EXPECT_TRUE(journal.empty());
         n.set_movable(true);
         n.translate(5, 5, 5);
         // Just the last translate counts: 1 + 5 = 6 on each axis, so the refused moves were not
         // stored up for later.
         expect_near(n.get_position(), Vector3D(6, 6, 6), 0);
       }},
      {"a node without local matrix is at the origin",
       [] {
         Node n;
         EXPECT_TRUE(n.get_position().is_zero());
         // Asked after get_position(), so reading the position must not create a local matrix.
         EXPECT_FALSE(n.has_local_matrix());
         EXPECT_TRUE(n.get_world_matrix().is_identity());
       }},
  };
  for (const Case& c : cases) {
    // Names the case in failure messages, since the whole table runs inside one test.
    SCOPED_TRACE(c.name);
    c.run();
  }
}

TEST(NodeTransforms, RotationFormsAgree) {
  const float x = 0.4f, y = -1.2f, z = 0.8f;
  Node by_angles, by_matrix, turned;
  by_angles.set_position(3, 4, 5);
  by_angles.set_rotation(x, y, z);
  expect_near(by_angles.get_transform(), expected_local({3, 4, 5}, {x, y, z}, {1, 1, 1}));

  // A rotation matrix's translation is ignored; the node's own is kept.
  Matrix4D r = expected_local({9, 9, 9}, {x, y, z}, {1, 1, 1});
  by_matrix.set_position(3, 4, 5);
  by_matrix.set_rotation(r);
  expect_near(by_matrix.get_transform(), by_angles.get_transform());

  // rotate turns on top of the current orientation; rotate_y about y alone.
  turned.set_rotation(0, 0.5f, 0);
  turned.rotate_y(0.25f);
  // Turns about the same axis add up: 0.5 + 0.25 = 0.75.
  expect_near(turned.get_transform(), expected_local({}, {0, 0.75f, 0}, {1, 1, 1}));
  turned.rotate(Vector3D(x, y, z));
  Matrix4D expected = expected_local({}, {0, 0.75f, 0}, {1, 1, 1});
  // The order y, x, z matches expected_local; turns about different axes do not commute, so
  // another order gives another matrix.
  expected.rotate_y(y);
  expected.rotate_x(x);
  expected.rotate_z(z);
  expect_near(turned.get_transform(), expected);
}

TEST(NodeTransforms, SwitchesCallTheirHooks) {
  Strings journal;
  RecordingNode n("N", journal);
  n.set_visible(true);
  n.set_visible(false);
  n.set_visible(false);
  n.set_can_rotate(true);
  n.set_can_rotate(false);
  n.set_movable(false);
  // The first set_visible(true) and the repeated false leave no entry, so visibility reports real
  // changes. The flags hook runs even when nothing changes: 33 is old 3, new 3. Then 3 to 2 clears
  // the rotate bit and 2 to 0 the movable bit.
  EXPECT_EQ(journal, (Strings{"hidden N", "flags N 33", "flags N 32", "flags N 20"}));
}

}  // namespace
