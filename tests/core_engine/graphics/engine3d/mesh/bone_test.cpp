/*
 * Exercises a skeleton bone through a table of named checks: its reset state, bind matrices,
 * parent link, comparison and name limit. Setting a local matrix gives the bone a bind matrix that
 * applies its own step first and then the parent's, along with the inverse of that. Copying
 * carries the name over but not the parent link. Comparisons report what differs, names through
 * the logger and matrices on standard output.
 */
#include "core_engine/graphics/engine3d/mesh/bone.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/matrix_checks.h"
#include "tests/support/recording_logger.h"

namespace {

// Rotation about z by `angle`, then the translation `t`.
Matrix4D turn_then_move(float angle, const Vector3D& t) {
  Matrix4D m;
  m.load_rotate_z(angle);
  m.set_translation(t);
  return m;
}

// A label and the check it runs. An ASSERT that fails inside a check leaves just that lambda, so
// the cases after it still run.
struct BoneCase {
  const char* what;
  std::function<void()> check;
};

TEST(Bone, Behaviour) {
  const std::vector<BoneCase> cases = {
      {"reset gives identities, index -1, no name, used",
       [] {
         Bone b;
         // Each of the eight matrices gets a value other than identity, so one that reset forgot
         // would show.
         const Matrix4D junk = turn_then_move(0.3f, {1, 2, 3});
         for (Matrix4D* m : {&b.local_matrix, &b.skinning_model_matrix, &b.bind_model_matrix,
                             &b.inverse_bind_matrix, &b.pose_matrix, &b.posed_local_matrix,
                             &b.model_matrix, &b.skin_matrix}) {
           *m = junk;
         }
         b.index = 7;
         b.set_name("spine");
         b.used = 0;
         b.reset();
         for (const Matrix4D* m : {&b.local_matrix, &b.skinning_model_matrix, &b.bind_model_matrix,
                                   &b.inverse_bind_matrix, &b.pose_matrix, &b.posed_local_matrix,
                                   &b.model_matrix, &b.skin_matrix}) {
           EXPECT_TRUE(m->cmp(IDENTITY));
         }
         EXPECT_EQ(b.index, -1);
         EXPECT_STREQ(b.get_name(), "");
         EXPECT_EQ(b.used, 1);
         EXPECT_EQ(static_cast<const void*>(b.get_transform()), static_cast<const void*>(&b));
       }},
      {"a child's bind matrix applies its local matrix, then the parent's",
       [] {
         Bone parent, child;
         child.set_parent(&parent);
         const Matrix4D a = turn_then_move(0.5f, {1, 0, 0});
         const Matrix4D b = turn_then_move(-1.2f, {0, 2, 0.5f});
         // The link and the parent's matrix are in place before the child's local matrix is set,
         // since the child's bind matrix builds on both. No other order is tried here.
         parent.set_local_matrix(a);
         child.set_local_matrix(b);
         for (const Vector3D& p : {Vector3D(0, 0, 0), Vector3D(1, 2, 3), Vector3D(-4, 0.5f, 2)}) {
           // For the origin, b gives (0, 2, 0.5); a then turns that point and moves it by 1 along
           // x. The inverse must lead back to the start within 1e-5.
           expect_near(child.bind_model_matrix.transform(p), a.transform(b.transform(p)), 1e-5f);
           expect_near(child.inverse_bind_matrix.transform(child.bind_model_matrix.transform(p)), p,
                       1e-5f);
         }
         expect_near(child.inverse_bind_matrix * child.bind_model_matrix, IDENTITY, 1e-5f);
       }},
      {"a copy has no parent, an assignment keeps the target's",
       [] {
         Bone p1, p2, source;
         source.set_parent(&p1);
         source.set_name("arm");
         const Bone copy(source);
         EXPECT_EQ(copy.get_parent(), nullptr);
         EXPECT_STREQ(copy.get_name(), "arm");
         Bone target;
         target.set_parent(&p2);
         // Assignment takes the name but leaves the target under p2, so copying into a linked bone
         // does not rewire it.
         target = source;
         EXPECT_EQ(target.get_parent(), &p2);
         EXPECT_STREQ(target.get_name(), "arm");
       }},
      {"a second parent is logged and taken",
       [] {
         Bone first, second, b;
         RecordingLogger logger;
         b.set_parent(&first);
         EXPECT_TRUE(logger.take().empty());
         b.set_parent(&second);
         EXPECT_EQ(b.get_parent(), &second);
         auto calls = logger.take();
         ASSERT_EQ(calls.size(), 1u);
         EXPECT_EQ(calls[0].message, "Reassigning bone parent\n");
         EXPECT_EQ(calls[0].module, "Bones");
         EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
       }},
      {"different names differ, logged",
       [] {
         Bone a, b;
         a.set_name("arm");
         b.set_name("leg");
         RecordingLogger logger;
         EXPECT_FALSE(a == b);
         auto calls = logger.take();
         ASSERT_EQ(calls.size(), 1u);
         EXPECT_EQ(calls[0].message, "Different bone names\n");
         EXPECT_EQ(calls[0].module, "Bone");
         EXPECT_EQ(calls[0].level, Logger::WARNING);
         EXPECT_TRUE(a != b);
       }},
      {"one matrix element apart differ, both matrices printed",
       [] {
         Bone a, b;
         a.set_name("arm");
         b.set_name("arm");
         EXPECT_TRUE(a == b);
         // Elements are stored by column: 13 is 3 * 4 + 1, column 3 and row 1 counted from 0,
         // which puts the change at the end of the second printed row.
         b.local_matrix.m[13] = 0.25f;
         testing::internal::CaptureStdout();
         EXPECT_FALSE(a == b);
         const std::string out = testing::internal::GetCapturedStdout();
         const size_t left = out.find("Matrix4D---printing lvalue:");
         const size_t right = out.find("Matrix4D---printing rvalue:");
         ASSERT_NE(left, std::string::npos);
         ASSERT_NE(right, std::string::npos);
         EXPECT_LT(left, right);
         // The second row of the right-hand matrix carries the changed element.
         EXPECT_NE(out.find("0.0000000\t1.0000000\t0.0000000\t0.2500000", right),
                   std::string::npos);
       }},
      {"a NaN element never compares equal",
       [] {
         Bone a;
         // NaN is unequal even to itself, so a bone holding one differs from itself; the
         // comparison may not take a shortcut on equal addresses.
         a.local_matrix.m[0] = std::nanf("");
         testing::internal::CaptureStdout();
         EXPECT_FALSE(a == a);
         // Ends the capture and drops the text, as the test framework allows one capture of
         // standard output at a time.
         testing::internal::GetCapturedStdout();
       }},
      {"long names are cut to 63 characters",
       [] {
         Bone b;
         b.set_name(std::string(100, 'x'));
         EXPECT_EQ(std::string(b.get_name()), std::string(63, 'x'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check();
  }
}

}  // namespace
