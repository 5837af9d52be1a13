/*
 * Checks quaternions and axis-angle rotations against GLM, against other routes to the same result
 * and against hand-worked cases. Random unit quaternions from a fixed seed pass through matrix
 * conversion, products, vector rotation, slerp and axis extraction. Since q and -q are the same
 * rotation, comparisons that may return either one use quat_distance, and those that must keep the
 * sign subtract directly. The Rotation3D tests fix which operations bring an angle back by a turn,
 * and check through a matrix that from_direction tilts the vertical axis onto a direction.
 */
#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/rotation3d.h"

namespace {
constexpr int N = 100000;

// GLM's constructor takes w first, whereas Quaternion takes it last.
glm::quat g(const Quaternion& q) {
  return glm::quat(q.w, q.x, q.y, q.z);
}

// Distance between q and the nearer of r and -r.
float quat_distance(const Quaternion& q, const Quaternion& r) {
  const float plus = (q - r).length();
  const float minus = (q + r).length();
  return std::min(plus, minus);
}

// The fixed seed restarts the same sequence for each Random object, so the tests do not depend on
// the order in which they run.
struct Random {
  std::mt19937 gen{77};
  float operator()(float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(gen);
  }
  Quaternion unit() {
    Quaternion q;
    // Draws are repeated while the length is under 0.1, which keeps the division in normalize well
    // away from zero.
    do q = Quaternion((*this)(-1, 1), (*this)(-1, 1), (*this)(-1, 1), (*this)(-1, 1));
    while (q.length() < 0.1f);
    q.normalize();
    return q;
  }
};
}  // namespace

// Round trips through the matrix, with every fourth quaternion a half turn
// (w = 0, trace -1), some near-half turns and some about a single axis.
TEST(Quaternion, MatrixRoundTrips) {
  Random rng;
  float worst = 0, worst_glm = 0, worst_matrix = 0;
  for (int i = 0; i < N; ++i) {
    Quaternion q = rng.unit();
    switch (i % 8) {
      case 0:
      case 4:
        q.w = 0;
        q.normalize();
        break;
      case 1:
        // For a unit quaternion the trace of the rotation part is 4 * w * w - 1, so this sits just
        // above -1, where recovering x, y and z by dividing by w loses precision.
        q.w = 1e-4f;
        q.normalize();
        break;
      case 2:
        // The axis changes with i: 2, 10 and 18 give z, y and x. Two of the three vector
        // components are zero here, so the conversion must divide by the one that is not.
        q = Quaternion(i % 3 == 0 ? 1.0f : 0.0f, i % 3 == 1 ? 1.0f : 0.0f, i % 3 == 2 ? 1.0f : 0.0f,
                       0);
        break;
      default:
        break;
    }
    Matrix4D m;
    m.load_rotate(q);
    const glm::mat4 gm = glm::mat4_cast(g(q));
    for (int k = 0; k < 16; ++k) {
      // Comparing element k with element k holds only while Matrix4D stores its elements in GLM's
      // column-major order.
      worst_glm = std::max(worst_glm, std::fabs(m.m[k] - glm::value_ptr(gm)[k]));
    }
    Quaternion back;
    back.set_from_matrix(m);
    worst = std::max(worst, quat_distance(back, q));
    // And back to the same matrix.
    Matrix4D again;
    again.load_rotate(back);
    // No allowance for sign is needed here, because a quaternion and its negative load the same
    // matrix.
    for (int k = 0; k < 16; ++k)
      worst_matrix = std::max(worst_matrix, std::fabs(again.m[k] - m.m[k]));
  }
  EXPECT_LT(worst, 1e-4f);
  EXPECT_LT(worst_matrix, 1e-4f);
  EXPECT_LT(worst_glm, 1e-5f);
}

TEST(Quaternion, ProductsAndRotationsMatchGlm) {
  Random rng;
  for (int i = 0; i < 10000; ++i) {
    const Quaternion a = rng.unit(), b = rng.unit();
    const Quaternion p = a * b;
    const glm::quat gp = g(a) * g(b);
    ASSERT_NEAR(p.x, gp.x, 1e-6f);
    ASSERT_NEAR(p.y, gp.y, 1e-6f);
    ASSERT_NEAR(p.z, gp.z, 1e-6f);
    ASSERT_NEAR(p.w, gp.w, 1e-6f);
    Quaternion c = a;
    c *= b;
    ASSERT_TRUE(c == p);
    Quaternion mn;
    // The argument order is the reverse of operator*: multiply_normalized(a, b) matches b * a,
    // which rotates by a first.
    mn.multiply_normalized(a, b);
    ASSERT_LT(quat_distance(mn, b * a), 1e-6f);

    // a * b rotates by b first.
    Vector3D v(rng(-5, 5), rng(-5, 5), rng(-5, 5));
    Vector3D by_product = v, by_steps = v;
    p.rotate(by_product);
    b.rotate(by_steps);
    a.rotate(by_steps);
    ASSERT_LT((by_product - by_steps).length(), 1e-4f);
    const glm::vec3 gr = g(p) * glm::vec3(v.x, v.y, v.z);
    ASSERT_LT((by_product - Vector3D(gr.x, gr.y, gr.z)).length(), 1e-4f);

    const float t = rng(0, 1);
    Quaternion s;
    s.slerp(a, b, t);
    const glm::quat gs = glm::slerp(g(a), g(b), t);
    ASSERT_LT(quat_distance(s, Quaternion(gs.x, gs.y, gs.z, gs.w)), 1e-4f) << i;
    Quaternion sf;
    sf.slerp_float(a, b, t);
    // Both versions must pick the same sign as well, so the difference is taken directly and not
    // through quat_distance.
    ASSERT_LT((sf - s).length(), 1e-4f);
  }
}

TEST(Quaternion, EdgeCases) {
  Quaternion q;
  EXPECT_TRUE(q.is_identity());
  // A zero axis gives no direction to turn about, so the angle is ignored and the result is the
  // identity.
  for (float angle : {0.0f, 1.0f, -3.0f}) {
    q.set_from_axis_angle(Vector3D(0, 0, 0), angle);
    EXPECT_TRUE(q.is_identity());
  }
  // The axis has length 2 and must be normalised first; a half turn then gives z = sin(quarter
  // turn) = 1 and w = 0.
  q.set_from_axis_angle(Vector3D(0, 0, 2), FULL_TURN / 2);
  EXPECT_NEAR(q.z, 1, 1e-6f);
  EXPECT_NEAR(q.w, 0, 1e-6f);

  // slerp(q, -q, 0.5) is q, not zero.
  Random rng;
  const Quaternion a = rng.unit();
  Quaternion neg = a;
  neg.negate();
  Quaternion s;
  // A plain blend would give 0.5 * a - 0.5 * a = 0. The second end is negated when the dot product
  // is negative, so the result is a and not -a.
  s.slerp(a, neg, 0.5f);
  EXPECT_LT((s - a).length(), 1e-6f);
  s.slerp_float(a, neg, 0.5f);
  EXPECT_LT((s - a).length(), 1e-6f);
  // Equal quaternions: linear weights, the same quaternion for every t.
  for (float t : {0.0f, 0.3f, 1.0f, 2.0f}) {
    // The sine weights would divide by sin(0) here. The linear weights 1 - t and t add up to 1
    // even for t = 2, where they are -1 and 2.
    s.slerp(a, a, t);
    EXPECT_LT((s - a).length(), 1e-6f) << t;
  }

  // Normalising or inverting a zero quaternion falls back to the identity. get_inverse_normalized
  // instead yields NaN, so its caller must pass a non-zero length.
  Quaternion z(0, 0, 0, 0);
  z.normalize();
  EXPECT_TRUE(z.is_identity());
  z.zero();
  z.invert();
  EXPECT_TRUE(z.is_identity());
  EXPECT_TRUE(Quaternion(0, 0, 0, 0).get_inverse().is_identity());
  EXPECT_TRUE(std::isnan(Quaternion(0, 0, 0, 0).get_inverse_normalized().x));

  const Quaternion b(1, 2, 3, 4);
  const Quaternion inv = b.get_inverse();
  // 1 + 4 + 9 + 16 = 30; the expected values are the conjugate divided by this length.
  const float len = std::sqrt(30.0f);
  EXPECT_NEAR(inv.x, -1 / len, 1e-6f);
  EXPECT_NEAR(inv.w, 4 / len, 1e-6f);
  const Quaternion invn = b.get_inverse_normalized();
  EXPECT_NEAR(invn.length(), 1, 1e-6f);
  Quaternion c = b;
  c.conjugate();
  EXPECT_TRUE(c == Quaternion(-1, -2, -3, 4));
  EXPECT_TRUE(+b == b);
  EXPECT_FLOAT_EQ(b.dot(b), 30);
  EXPECT_FLOAT_EQ(b.squared_length(), 30);
  // Adding a number changes all four components, w included.
  EXPECT_TRUE(b + 1.0f == Quaternion(2, 3, 4, 5));
  EXPECT_TRUE(b - b == Quaternion(0, 0, 0, 0));
  EXPECT_TRUE(b * 2.0f == Quaternion(2, 4, 6, 8));

  // exp(log(q)) gives q back for a unit q.
  Quaternion l = a;
  l.log();
  // The logarithm of a unit quaternion is its axis times half the angle, with no scalar part; exp
  // rebuilds w from the length of that vector.
  EXPECT_EQ(l.w, 0);
  l.exp();
  EXPECT_LT((l - a).length(), 1e-5f);
}

TEST(Quaternion, AxesEulerAndTrackball) {
  Random rng;
  for (int i = 0; i < 1000; ++i) {
    // The y angle stays inside a quarter turn (about 1.571), beyond which other x and z angles
    // describe the same rotation. The other two stay inside half a turn, so they come back without
    // wrapping.
    const float ax = rng(-3, 3), ay = rng(-1.5f, 1.5f), az = rng(-3, 3);
    Quaternion qx, qy, qz;
    qx.set_from_axis_angle(Vector3D(1, 0, 0), ax);
    qy.set_from_axis_angle(Vector3D(0, 1, 0), ay);
    qz.set_from_axis_angle(Vector3D(0, 0, 1), az);
    const Quaternion q = qz * qy * qx;  // x first
    float a, b, c;
    q.get_euler_angles(a, b, c);
    EXPECT_NEAR(a, ax, 1e-3f);
    EXPECT_NEAR(b, ay, 1e-3f);
    EXPECT_NEAR(c, az, 1e-3f);

    Vector3D x, y, z;
    q.get_axes(&x, &y, &z);
    // Each output pointer may be null; this call passes simply by returning.
    q.get_axes(nullptr, nullptr, nullptr);
    Quaternion back;
    back.set_from_axes(x, y, z);
    EXPECT_LT(quat_distance(back, q), 1e-4f);
    Vector4D v(1, 0, 0, 7);
    // Only x, y and z are rotated, and w = 7 must come through untouched. The input is the x axis,
    // so the result must equal the first axis from get_axes.
    q.rotate(v);
    EXPECT_LT((Vector3D(v.x, v.y, v.z) - x).length(), 1e-6f);
    EXPECT_EQ(v.w, 7);
  }

  Quaternion t;
  // A drag shorter than EPSILON counts as no movement.
  t.trackball(Vector2D(0.3f, 0.2f), Vector2D(0.3f + EPSILON / 2, 0.2f));
  EXPECT_TRUE(t.is_identity());
  // A drag to the right turns about the vertical axis by 2 asin(|P1 - P2| / diameter).
  t.trackball(Vector2D(0, 0), Vector2D(0.1f, 0));
  // Both points lie on the sphere, with z = sqrt(TRACKBALL_R2 - x * x - y * y); moving x by 0.1
  // takes 0.01 off under the root.
  const float z2 = std::sqrt(TRACKBALL_R2 - 0.01f);
  const float dist = Vector3D(0.1f, 0, z2 - std::sqrt(TRACKBALL_R2)).length();
  const float angle = 2 * std::asin(dist / TRACKBALL_DIAMETER);
  EXPECT_NEAR(t.x, 0, 1e-6f);
  EXPECT_NEAR(t.z, 0, 1e-6f);
  EXPECT_NEAR(std::fabs(t.y), std::sin(angle / 2), 1e-5f);
  EXPECT_NEAR(t.w, std::cos(angle / 2), 1e-5f);
  // Outside the inner radius the hyperbolic sheet is used; a long drag is capped at half a turn.
  t.trackball(Vector2D(-5, 0), Vector2D(5, 0.1f));
  // An asin argument above 1 would give NaN, which this check would fail on.
  EXPECT_NEAR(t.length(), 1, 1e-5f);
}

TEST(Rotation3D, Wraps) {
  const Rotation3D d;
  EXPECT_TRUE(d.axis.cmp(VERTICAL_AXIS));
  EXPECT_EQ(d.angle, 0);
  const Vector3D ax(1, 0, 0);
  // Wrapping adds or subtracts a single turn, so three turns become two, and exactly one turn
  // becomes 0.
  EXPECT_FLOAT_EQ(Rotation3D(ax, -0.5f).angle, FULL_TURN - 0.5f);
  EXPECT_FLOAT_EQ(Rotation3D(ax, FULL_TURN + 0.5f).angle, 0.5f);
  EXPECT_FLOAT_EQ(Rotation3D(ax, 3 * FULL_TURN).angle, 2 * FULL_TURN);  // one turn at most
  EXPECT_EQ(Rotation3D(ax, FULL_TURN).angle, 0);

  Rotation3D r(ax, 6.0f);
  r += 1.0f;
  EXPECT_FLOAT_EQ(r.angle, 7.0f - FULL_TURN);
  // 7 - FULL_TURN is about 0.717; taking off 2 gives -1.283, and one added turn makes it 5.
  r -= 2.0f;
  EXPECT_FLOAT_EQ(r.angle, 7.0f - FULL_TURN - 2 + FULL_TURN);
  // Only the angle of the right-hand rotation is used; its axis is ignored and r keeps its own.
  r += Rotation3D(Vector3D(0, 0, 1), 0.25f);
  EXPECT_TRUE(r.axis.cmp(ax));
  EXPECT_FLOAT_EQ(r.angle, 5.25f);
  r -= Rotation3D(ax, 0.25f);
  EXPECT_FLOAT_EQ(r.angle, 5.0f);
  r *= 2.0f;
  EXPECT_FLOAT_EQ(r.angle, 10.0f - FULL_TURN);
  r *= int32_t{3};
  EXPECT_FLOAT_EQ(r.angle, (10.0f - FULL_TURN) * 3 - FULL_TURN);
  r = Rotation3D(ax, 3.0f);
  r /= 2.0f;
  EXPECT_FLOAT_EQ(r.angle, 1.5f);
  // Compound division leaves a negative angle as it is, while the binary operator further down
  // wraps -0.5 to FULL_TURN - 0.5.
  r /= int32_t{-1};
  EXPECT_FLOAT_EQ(r.angle, -1.5f);  // no wrap

  const Rotation3D a(ax, 1.0f);
  EXPECT_FLOAT_EQ((a - 2.0f).angle, FULL_TURN - 1);
  EXPECT_FLOAT_EQ((a + 6.0f).angle, 7 - FULL_TURN);
  EXPECT_FLOAT_EQ((a * 7.0f).angle, 7 - FULL_TURN);
  EXPECT_FLOAT_EQ((a * int32_t{2}).angle, 2);
  EXPECT_FLOAT_EQ((a / -2.0f).angle, FULL_TURN - 0.5f);
  EXPECT_FLOAT_EQ((a / int32_t{4}).angle, 0.25f);
  EXPECT_FLOAT_EQ((a + Rotation3D(ax, 0.5f)).angle, 1.5f);
  EXPECT_FLOAT_EQ((a - Rotation3D(ax, 0.5f)).angle, 0.5f);
  EXPECT_FLOAT_EQ((a * Rotation3D(ax, 0.5f)).angle, 0.5f);
  EXPECT_FLOAT_EQ((a / Rotation3D(ax, 0.5f)).angle, 2);
  EXPECT_FLOAT_EQ((-a).angle, FULL_TURN - 1);
  EXPECT_TRUE((-a).axis.cmp(ax));
  Rotation3D zero(ax, 0);
  // Zero is not below zero, so negating it must not add a turn.
  EXPECT_EQ((-zero).angle, 0);

  EXPECT_TRUE(a == Rotation3D(ax, 1.0f));
  EXPECT_TRUE(a != Rotation3D(Vector3D(0, 1, 0), 1.0f));
  EXPECT_TRUE(a != Rotation3D(ax, 1.5f));
}

TEST(Rotation3D, TiltTowardADirection) {
  for (float yaw : {0.0f, 1.0f, -2.0f}) {
    const Rotation3D r = Rotation3D::from_direction(VERTICAL_AXIS, yaw);
    EXPECT_TRUE(r.axis.cmp(VERTICAL_AXIS));
    EXPECT_EQ(r.angle, 0);
  }
  Random rng;
  for (int i = 0; i < 1000; ++i) {
    Vector3D dir(rng(-1, 1), rng(-1, 1), rng(-1, 1));
    // Close to the vertical the cross product nearly vanishes and the axis becomes unreliable, so
    // such directions are skipped.
    if (dir.length() < 0.1f || (dir * VERTICAL_AXIS).length() < 0.05f) continue;
    // With yaw 0 the rotation takes the vertical axis onto the direction.
    const Rotation3D r = Rotation3D::from_direction(dir, 0);
    // from_direction keeps its angle zero or negative, unlike the constructor, which would wrap
    // it.
    EXPECT_LE(r.angle, 0);
    Matrix4D m = IDENTITY;
    m.rotate(r);
    const Vector3D up = m.transform_normal(VERTICAL_AXIS);
    EXPECT_LT((up - dir.normalized()).length(), 1e-3f) << dir.get_string();
    // A yaw turns the axis about y and keeps the angle.
    const float yaw = rng(-3, 3);
    const Rotation3D ry = Rotation3D::from_direction(dir, yaw);
    EXPECT_EQ(ry.angle, r.angle);
    Matrix4D turn;
    // A positive yaw turns the axis by the opposite angle about y, hence the minus sign.
    turn.load_rotate_y(-yaw);
    EXPECT_LT((ry.axis - turn.transform(r.axis)).length(), 1e-5f);
  }
  // Straight down: the cross product is zero, so the axis is zero.
  const Rotation3D down = Rotation3D::from_direction(Vector3D(0, -1, 0), 0);
  EXPECT_TRUE(down.axis.is_zero());
  EXPECT_NEAR(down.angle, -FULL_TURN / 2, 1e-6f);
}
