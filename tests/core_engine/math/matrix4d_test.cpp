/*
 * Compares matrix construction, products, inverses and projections with glm, then pins special
 * cases to hand-worked numbers. In the glm tests a seeded generator supplies the inputs, both
 * libraries carry out the same steps, and a relative error measures the gap. Later tests cover
 * billboards, the QDU decomposition, 16-byte alignment and the way Projection keeps its matrices
 * in step with its parameters. Elements are stored column by column, with the translation in
 * elements 12 to 14, and the literal indices throughout rely on that.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/projection.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/rotation3d.h"
#include "core_engine/platform/aligned_memory.h"

namespace {
constexpr int N = 100000;

// A plain copy is enough because both types hold sixteen floats in the same column-major order.
Matrix4D from_glm(const glm::mat4& g) {
  Matrix4D m;
  std::memcpy(m.m, glm::value_ptr(g), sizeof m.m);
  return m;
}

// Frobenius norm of the difference relative to that of the reference.
double relative_error(const Matrix4D& ours, const glm::mat4& ref) {
  const float* r = glm::value_ptr(ref);
  double diff = 0, norm = 0;
  for (int i = 0; i < 16; ++i) {
    diff += double(ours.m[i] - r[i]) * (ours.m[i] - r[i]);
    norm += double(r[i]) * r[i];
  }
  // The lower bound keeps the division defined when the reference is all zeros.
  return std::sqrt(diff / std::max(norm, 1e-30));
}

// The error is relative for references longer than 1 and absolute for shorter ones, so a result
// near zero does not inflate it.
double vec_error(const Vector3D& v, const glm::vec3& g) {
  return glm::length(glm::dvec3(v.x - g.x, v.y - g.y, v.z - g.z)) /
         std::max(1.0, double(glm::length(g)));
}

// The fixed seed makes a run repeatable, but adding or removing a draw shifts the inputs that
// follow it. Braced initialisers are evaluated left to right, so x, y and z are drawn in that
// order.
struct Random {
  std::mt19937 gen{4242};
  float operator()(float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(gen);
  }
  glm::vec3 vec(float lo, float hi) { return {(*this)(lo, hi), (*this)(lo, hi), (*this)(lo, hi)}; }
  glm::vec3 axis() {
    glm::vec3 a;
    // Very short vectors are drawn again, since normalising them would magnify rounding and a zero
    // vector has no direction.
    do a = vec(-1, 1);
    while (glm::length(a) < 0.1f);
    return glm::normalize(a);
  }
  // Rotation, scale in [0.1, 10] and translation: well conditioned.
  glm::mat4 transform() {
    // The product is T * R * S, so a point is scaled first, then rotated, then moved.
    glm::mat4 m = glm::translate(glm::mat4(1), vec(-100, 100));
    m = glm::rotate(m, (*this)(-7, 7), axis());
    return glm::scale(m, vec(0.1f, 10));
  }
};

// The values are listed in storage order, one column after another, so a translation stands in the
// last group of four. The default tolerance of 0 demands equal values.
void expect_matrix(const Matrix4D& m, std::initializer_list<float> values, float tol = 0) {
  int i = 0;
  for (float v : values) {
    EXPECT_NEAR(m.m[i], v, tol) << "element " << i;
    ++i;
  }
}
}  // namespace

TEST(Matrix4D, AgreesWithGlmOnRandomTransforms) {
  Random rng;
  // The largest error over the whole run is kept and tested once after the loop, so a failure
  // reports the worst case instead of the first.
  double worst_mul = 0, worst_inv = 0, worst_ops = 0, worst_pt = 0;
  for (int i = 0; i < N; ++i) {
    const glm::mat4 ga = rng.transform(), gb = rng.transform();
    const Matrix4D a = from_glm(ga), b = from_glm(gb);
    worst_mul = std::max(worst_mul, relative_error(a * b, ga * gb));

    // Inversion works in place, so it runs on a copy; a is needed again below.
    Matrix4D inv = a;
    ASSERT_TRUE(inv.set_as_inverse());
    worst_inv = std::max(worst_inv, relative_error(inv, glm::inverse(ga)));

    // Post-multipliers against glm's own composition functions.
    const glm::vec3 t = rng.vec(-10, 10), s = rng.vec(0.1f, 10), ax = rng.axis();
    const float angle = rng(-7, 7);
    Matrix4D ops = a;
    // Each call works in the frame left by the calls before it, so this order must match the glm
    // chain below.
    ops.translate(t.x, t.y, t.z);
    ops.rotate(Vector3D(ax.x, ax.y, ax.z), angle);
    ops.scale(s.x, s.y, s.z);
    ops.rotate_x(angle);
    ops.rotate_y(-angle);
    ops.rotate_z(angle * 0.5f);
    glm::mat4 gops = glm::translate(ga, t);
    gops = glm::rotate(gops, angle, ax);
    gops = glm::scale(gops, s);
    gops = glm::rotate(gops, angle, glm::vec3(1, 0, 0));
    gops = glm::rotate(gops, -angle, glm::vec3(0, 1, 0));
    gops = glm::rotate(gops, angle * 0.5f, glm::vec3(0, 0, 1));
    worst_ops = std::max(worst_ops, relative_error(ops, gops));

    const glm::vec3 p = rng.vec(-10, 10);
    const glm::vec4 gp = ga * glm::vec4(p, 1);
    worst_pt = std::max(worst_pt, vec_error(a.transform(Vector3D(p.x, p.y, p.z)), glm::vec3(gp)));
    Vector4D v4(p.x, p.y, p.z, 1);
    a.transform(v4);
    // The last row of an affine matrix is (0, 0, 0, 1), so w must come through as 1.
    ASSERT_NEAR(v4.w, 1, 1e-6);
    // The reference is the plain 3x3 part, so transform_normal drops the translation but applies
    // no inverse transpose.
    const glm::vec3 gn = glm::mat3(ga) * p;
    worst_pt = std::max(worst_pt, vec_error(a.transform_normal(Vector3D(p.x, p.y, p.z)), gn));
  }
  EXPECT_LT(worst_mul, 1e-4);
  EXPECT_LT(worst_inv, 1e-4);
  EXPECT_LT(worst_ops, 1e-4);
  EXPECT_LT(worst_pt, 1e-4);
}

TEST(Matrix4D, LoadersMatchGlm) {
  Random rng;
  for (int i = 0; i < 1000; ++i) {
    const glm::vec3 t = rng.vec(-10, 10), s = rng.vec(0.1f, 10), ax = rng.axis();
    const float a = rng(-7, 7);
    Matrix4D m;
    m.load_translate(t.x, t.y, t.z);
    EXPECT_LT(relative_error(m, glm::translate(glm::mat4(1), t)), 1e-6);
    m.load_scale(s.x, s.y, s.z);
    EXPECT_LT(relative_error(m, glm::scale(glm::mat4(1), s)), 1e-6);
    m.load_rotate_x(a);
    EXPECT_LT(relative_error(m, glm::rotate(glm::mat4(1), a, glm::vec3(1, 0, 0))), 1e-6);
    m.load_rotate_y(a);
    EXPECT_LT(relative_error(m, glm::rotate(glm::mat4(1), a, glm::vec3(0, 1, 0))), 1e-6);
    m.load_rotate_z(a);
    EXPECT_LT(relative_error(m, glm::rotate(glm::mat4(1), a, glm::vec3(0, 0, 1))), 1e-6);
    // The axis is passed at three times unit length to show that load_rotate does not depend on
    // its length.
    m.load_rotate(Vector3D(ax.x, ax.y, ax.z) * 3.0f, a);
    EXPECT_LT(relative_error(m, glm::rotate(glm::mat4(1), a, ax)), 1e-5);
    Matrix4D e = IDENTITY;
    // With only the first angle set, the Euler rotation must reduce to a turn about x.
    e.rotate_euler(a, 0, 0);
    Matrix4D x = IDENTITY;
    x.rotate_x(a);
    EXPECT_TRUE(e.cmp(x));
  }
}

TEST(Matrix4D, ProjectionsAndViewsMatchGlm) {
  Random rng;
  for (int i = 0; i < 1000; ++i) {
    // The far plane lies at least 1 beyond the near plane, which keeps f - n away from zero in the
    // depth terms.
    const float fov = rng(10, 120), aspect = rng(0.5f, 2.5f), n = rng(0.05f, 5),
                f = n + rng(1, 1000);
    // The perspective setters take the field of view in degrees, while glm expects radians.
    const float rad = glm::radians(fov);
    Matrix4D m;
    m.set_perspective_rh(fov, aspect, n, f);
    EXPECT_LT(relative_error(m, glm::perspectiveRH_ZO(rad, aspect, n, f)), 1e-5);
    m.set_perspective_lh(fov, aspect, n, f);
    EXPECT_LT(relative_error(m, glm::perspectiveLH_ZO(rad, aspect, n, f)), 1e-5);
    const float w = rng(1, 100), h = rng(1, 100);
    // The orthographic setters take the full width and height of a centred box, hence the halves
    // on the glm side.
    m.set_orthogonal_rh(w, h, n, f);
    EXPECT_LT(relative_error(m, glm::orthoRH_ZO(-w / 2, w / 2, -h / 2, h / 2, n, f)), 1e-5);
    m.set_orthogonal_lh(w, h, n, f);
    EXPECT_LT(relative_error(m, glm::orthoLH_ZO(-w / 2, w / 2, -h / 2, h / 2, n, f)), 1e-5);
    const float l = rng(-5, -1), r = rng(1, 5), b = rng(-5, -1), t = rng(1, 5);
    // Unlike the setters above, which map depth to 0..1 (ZO), set_frustum maps it to -1..1 (NO).
    m.set_frustum(l, r, b, t, n, f);
    EXPECT_LT(relative_error(m, glm::frustumRH_NO(l, r, b, t, n, f)), 1e-5);
    EXPECT_EQ(m.m[15], 0);

    const glm::vec3 eye = rng.vec(-50, 50), target = eye + rng.vec(-10, 10);
    const glm::vec3 up(0, 1, 0);
    // The cross product's length is the sine of the angle to the up vector, so directions within
    // about 6 degrees of vertical are skipped; there the camera's side axis is poorly defined.
    if (glm::length(glm::cross(glm::normalize(target - eye), up)) < 0.1f) continue;
    const Vector3D e(eye.x, eye.y, eye.z), tg(target.x, target.y, target.z), u(0, 1, 0);
    m.set_look_at_pos_rh(e, tg, u);
    EXPECT_LT(relative_error(m, glm::lookAtRH(eye, target, up)), 1e-4);
    m.set_look_at_pos_lh(e, tg, u);
    EXPECT_LT(relative_error(m, glm::lookAtLH(eye, target, up)), 1e-4);
    // The direction is passed without normalising it, and the result must still equal the view
    // built from a target point.
    m.set_look_at_dir_rh(e, tg - e, u);
    EXPECT_LT(relative_error(m, glm::lookAtRH(eye, target, up)), 1e-4);
    m.set_look_at_dir_lh(e, tg - e, u);
    EXPECT_LT(relative_error(m, glm::lookAtLH(eye, target, up)), 1e-4);
  }
}

TEST(Matrix4D, PerspectiveClipValues) {
  const float n = 0.5f, f = 200;
  // The right-handed camera looks along -z and the left-handed one along +z. In both, the near
  // plane maps to depth 0 and the far plane to 1.
  struct Case {
    bool right_handed;
    float z, clip_z_over_w;
  } cases[] = {{true, -n, 0}, {true, -f, 1}, {false, n, 0}, {false, f, 1}};
  for (const auto& c : cases) {
    Matrix4D m;
    if (c.right_handed) {
      m.set_perspective_rh(60, 1.5f, n, f);
    } else {
      m.set_perspective_lh(60, 1.5f, n, f);
    }
    Vector4D p(0, 0, c.z, 1);
    m.transform(p);
    EXPECT_NEAR(p.z / p.w, c.clip_z_over_w, 1e-5) << c.z;
    // Clip w is the distance in front of the camera, here 0.5 or 200.
    EXPECT_NEAR(p.w, std::fabs(c.z), 1e-4) << c.z;
  }
  // Linear depth: clip z (before the division) is (z - n) / (f - n).
  Matrix4D lin;
  lin.set_perspective_lh_for_linear_z(1.0f, 1.0f, n, f);
  for (float z : {n, 10.0f, f}) {
    Vector4D p(0, 0, z, 1);
    lin.transform(p);
    // At z = 10 this is 9.5 / 199.5, about 0.048. Clip w still equals z, so x and y keep their
    // perspective division.
    EXPECT_NEAR(p.z, (z - n) / (f - n), 1e-5);
    EXPECT_EQ(p.w, z);
  }
  EXPECT_NEAR(lin.m[5], 1 / std::tan(0.5f), 1e-5);  // FOV_FACTOR_A only
  Matrix4D ortho;
  ortho.set_orthogonal_lh_for_linear_z(4, 2, 1, 11);
  // Depth is (z - n) / (f - n) divided once more by f. With n = 1 and f = 11, z = 1 gives 0 and z
  // = 11 gives 1/11.
  EXPECT_NEAR(ortho.m[10], 0.1f / 11, 1e-7);
  EXPECT_NEAR(ortho.m[14], -0.1f / 11, 1e-7);
  // Starting from the identity shows that the zeros are written by the call and not left over.
  Matrix4D rz = IDENTITY;
  rz.set_perspective_rh_for_linear_z(60, 1, 1, 10);
  expect_matrix(rz, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  rz = IDENTITY;
  rz.set_orthogonal_rh_for_linear_z(60, 1, 1, 10);
  expect_matrix(rz, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

TEST(Matrix4D, InverseSpecialCases) {
  Matrix4D zero;
  zero.load_zero();
  Matrix4D z = zero;
  // A failed inversion returns false and keeps the old contents. get_as_inverse has no such flag,
  // so its caller receives the unchanged matrix.
  EXPECT_FALSE(z.set_as_inverse());
  EXPECT_TRUE(z.cmp(zero));
  EXPECT_TRUE(zero.get_as_inverse().cmp(zero));
  // A singular but non-zero matrix is left unchanged too.
  Matrix4D sing(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0);
  // The second group of four is twice the first, which makes the determinant 0.
  Matrix4D s = sing;
  EXPECT_FALSE(s.set_as_inverse());
  EXPECT_TRUE(s.cmp(sing));
  // A perspective matrix (not affine) gets its true inverse.
  Matrix4D p;
  p.set_perspective_rh(70, 1.3f, 0.1f, 100);
  Matrix4D pi = p.get_as_inverse();
  Matrix4D prod = p * pi;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod.m[i], IDENTITY.m[i], 1e-5) << i;
  // Multiplying a matrix by itself in place.
  const glm::mat4 g = Random().transform();
  Matrix4D a = from_glm(g);
  // The argument is also the destination, so a result stored before the inputs are read would
  // spoil later elements.
  a.mul(a);
  EXPECT_LT(relative_error(a, g * g), 1e-5);
}

TEST(Matrix4D, SpecialCases) {
  // T * R applied to p is R p + t.
  Matrix4D tr;
  tr.load_translate(10, 0, 0);
  Matrix4D r;
  r.load_rotate_z(FULL_TURN / 4);
  tr.mul(r);
  // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the translation then gives (10, 1, 0). The
  // opposite order would give (0, 11, 0).
  const Vector3D p = tr.transform(Vector3D(1, 0, 0));
  EXPECT_NEAR(p.x, 10, 1e-6);
  EXPECT_NEAR(p.y, 1, 1e-6);

  Matrix4D m = IDENTITY;
  // Row r occupies elements r, r + 4, r + 8 and r + 12. The element the three-component vector
  // does not cover is 1 for row or column 3 and 0 otherwise.
  m.set_row(3, Vector3D(1, 2, 3));
  EXPECT_EQ(m.m[15], 1);
  EXPECT_EQ(m.m[3], 1);
  m.set_row(0, Vector3D(4, 5, 6));
  EXPECT_EQ(m.m[12], 0);
  EXPECT_EQ(m.m[8], 6);
  m.set_col(1, Vector3D(7, 8, 9));
  // Element 7 held 2 from set_row(3), so a zero here shows that set_col overwrites the fourth
  // element.
  EXPECT_EQ(m.m[7], 0);
  m.set_col(3, Vector3D(7, 8, 9));
  EXPECT_EQ(m.m[15], 1);

  // Each element holds its own index, so an expected value names the slot it was read from. get
  // takes the column first: get(2, 1) is element 2 * 4 + 1 = 9.
  Matrix4D a(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  EXPECT_EQ(a.get(2, 1), 9);
  const Vector4D row = a.get_row(1), col = a.get_col(1);
  EXPECT_EQ(row.x, 1);
  EXPECT_EQ(row.w, 13);
  EXPECT_EQ(col.x, 4);
  EXPECT_EQ(col.w, 7);
  // The versors are read across the rows (0, 4, 8), whereas the translation comes from the last
  // column.
  EXPECT_TRUE(a.get_x_versor().cmp(Vector3D(0, 4, 8)));
  EXPECT_TRUE(a.get_z_versor().cmp(Vector3D(2, 6, 10)));
  EXPECT_TRUE(a.get_translation().cmp(Vector3D(12, 13, 14)));
  Matrix4D t = a;
  t.transpose();
  EXPECT_TRUE(t.cmp(a.transposed()));
  expect_matrix(t, {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15});
  t = a;
  t.transpose_optimized();
  // Only the 3x3 part is transposed here. Elements 3, 7 and 11 change sign in place, and 12 to 15
  // stay as they were.
  expect_matrix(t, {0, 4, 8, -3, 1, 5, 9, -7, 2, 6, 10, -11, 12, 13, 14, 15});
  t = a;
  t.clear_rotation_scaling();
  // The 3x3 part becomes the identity, while elements 3, 7 and 11 and the last column survive.
  expect_matrix(t, {1, 0, 0, 3, 0, 1, 0, 7, 0, 0, 1, 11, 12, 13, 14, 15});
  t.clear_translation();
  EXPECT_TRUE(t.get_translation().is_zero());
  t.set_translation(Vector3D(1, 2, 3));
  EXPECT_EQ(t.m[13], 2);
  EXPECT_TRUE((a + a - a).cmp(a));
  Matrix4D s;
  s.add(a, a);
  s.sub(a);
  EXPECT_TRUE(s.cmp(a));
  EXPECT_FALSE(a.is_identity());
  EXPECT_TRUE(IDENTITY.is_identity());
  Matrix4D same = a;
  EXPECT_TRUE(same.translate_neg(Vector3D(1, 2, 3)).cmp(a));

  Matrix4D yaw;
  yaw.load_rotate_y(1.0f);
  EXPECT_NEAR(yaw.get_Y_orientation(), 1.0f, 1e-6);
  yaw.load_rotate_y(-2.5f);
  EXPECT_NEAR(yaw.get_Y_orientation(), -2.5f, 1e-6);  // not wrapped

  Matrix4D mirror;
  mirror.set_reflect(3);
  // Reflection in the plane y = 3 sends y = 1 to 2 * 3 - 1 = 5 and leaves x and z alone.
  EXPECT_TRUE(mirror.transform(Vector3D(1, 1, 2)).cmp(Vector3D(1, 5, 2)));

  Matrix4D proj;
  proj.set_perspective_rh(90, 1, 1, 10);
  // With a 90 degree field of view, the half-width seen at depth 2 is 2, so an offset of 1 lands
  // at 0.5.
  const Vector3D ndc = proj.transform_and_project(Vector3D(1, 1, -2));
  EXPECT_NEAR(ndc.x, 0.5f, 1e-6);
  EXPECT_NEAR(ndc.y, 0.5f, 1e-6);
  Vector3D in_place(1, 1, -2);
  proj.transform(in_place);
  EXPECT_TRUE(in_place.cmp(proj * Vector3D(1, 1, -2)));
  Vector3D nt(1, 2, 3);
  // tr carries a translation of 10 in x, which must not appear in the result.
  tr.transform_no_translation(nt);
  EXPECT_TRUE(nt.cmp(tr.transform_normal(Vector3D(1, 2, 3))));
}

TEST(Matrix4D, ConstructorsFromARotationAndAHeight) {
  Quaternion q;
  q.set_from_axis_angle(Vector3D(1, 2, 3).normalized(), 0.7f);
  Matrix4D rotation;
  rotation.load_rotate(q);
  EXPECT_TRUE(Matrix4D(q).cmp(rotation));
  for (float h : {0.0f, 3.0f, -1.5f}) {
    Matrix4D mirror;
    mirror.set_reflect(h);
    // A single float is taken as the height of a mirror plane, not as a scale or a fill value.
    EXPECT_TRUE(Matrix4D(h).cmp(mirror)) << h;
  }
}

TEST(Matrix4D, PrintData) {
  // Capture has to begin before the call, and the whole text is compared, including tabs, seven
  // decimals and the closing line.
  testing::internal::CaptureStdout();
  IDENTITY.print_data("id");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Matrix4D---printing id:\n"
            "\t1.0000000\t0.0000000\t0.0000000\t0.0000000\n"
            "\t0.0000000\t1.0000000\t0.0000000\t0.0000000\n"
            "\t0.0000000\t0.0000000\t1.0000000\t0.0000000\n"
            "\t0.0000000\t0.0000000\t0.0000000\t1.0000000\n"
            "-----\n");
}

TEST(Matrix4D, Billboards) {
  Matrix4D view;
  view.set_look_at_pos_rh(Vector3D(0, 5, 10), Vector3D(0, 0, 0), Vector3D(0, 1, 0));
  Matrix4D model;
  model.load_translate(3, 1, -2);
  Matrix4D sph;
  sph.set_spherical_billboard(view, model);
  // The billboard turns with the camera: its 3x3 is the inverse view's.
  const Matrix4D inv = view.get_as_inverse();
  // The inverse view is the camera's own placement in the world. The index list leaves out the
  // fourth row and the translation, which comes from the model.
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(sph.m[i], inv.m[i], 1e-6);
  EXPECT_TRUE(sph.get_translation().cmp(Vector3D(3, 1, -2)));
  // With a scale the columns grow with the distance from the eye.
  const Vector3D scale(1, 2, 0.5f);
  Matrix4D scaled;
  // The optional arguments supply a ready-made inverse view and a scale for each axis.
  scaled.set_spherical_billboard(view, model, &inv, &scale);
  // The offset is (3, -4, -12), so d = 13. The y column therefore grows by 2 * 13 = 26 and the z
  // column by 0.5 * 13 = 6.5.
  const float d = Vector3D(3, 1, -2).distance_to(Vector3D(0, 5, 10));
  EXPECT_NEAR(scaled.m[0], inv.m[0] * d, 1e-4);
  EXPECT_NEAR(scaled.m[5], inv.m[5] * 2 * d, 1e-4);
  EXPECT_NEAR(scaled.m[10], inv.m[10] * 0.5f * d, 1e-4);

  Matrix4D cyl;
  cyl.set_cylindrical_billboard(view, model);
  // Only turned about the vertical axis: the up column stays (0, 1, 0).
  EXPECT_NEAR(cyl.m[4], 0, 1e-6);
  EXPECT_NEAR(cyl.m[5], 1, 1e-6);
  EXPECT_NEAR(cyl.m[6], 0, 1e-6);
  EXPECT_TRUE(cyl.get_translation().cmp(Vector3D(3, 1, -2)));
  Matrix4D given;
  // A matrix passed here supplies the orientation in place of the view, so the identity leaves the
  // billboard unturned at the model's position.
  given.set_cylindrical_billboard(view, model, &IDENTITY);
  expect_matrix(given, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 1, -2, 1});
}

TEST(Matrix4D, QDUDecompositionRebuildsTheRows) {
  Random rng;
  for (int i = 0; i < 1000; ++i) {
    Matrix4D m = from_glm(rng.transform());
    if (i % 2) m.scale(-1, 1, 1);  // a reflection
    Matrix4D q = IDENTITY;
    // A marker outside the 3x3 part, to detect a stray write.
    q.m[12] = 42;
    Vector3D d, u;
    m.QDUDecomposition(q, d, u);
    EXPECT_EQ(q.m[12], 42);  // only the 3x3 part is written
    const Vector3D q0 = q.get_x_versor(), q1 = q.get_y_versor(), q2 = q.get_z_versor();
    // The triple product is positive for a right-handed basis, so q must stay a pure rotation even
    // for mirrored input. The reflection's sign then has to appear in d.
    EXPECT_GT(q0.dot(q1 * q2), 0);
    // Rebuilds the rows from the parts: d scales the axes, u.x mixes q0 into the second row, and
    // u.y and u.z mix q0 and q1 into the third.
    const Vector3D rows[3] = {q0 * d.x, q0 * (d.x * u.x) + q1 * d.y,
                              q0 * (d.x * u.y) + q1 * (d.y * u.z) + q2 * d.z};
    const Vector3D expect[3] = {m.get_x_versor(), m.get_y_versor(), m.get_z_versor()};
    for (int r = 0; r < 3; ++r) {
      EXPECT_LT((rows[r] - expect[r]).length(), 1e-4 * (1 + expect[r].length())) << i;
    }
  }
}

// A matrix inside an object placed in aligned_malloc memory is aligned: the
// aligned vector loads and UBSan's alignment check both pass.
TEST(Matrix4D, HeapObjectsAreAligned) {
  struct Holder {
    // The single char makes the compiler pad before the matrix, so its offset inside the object is
    // tested along with the block's address.
    char tag;
    Matrix4D matrix;
    Projection projection;
  };
  for (int i = 0; i < 32; ++i) {
    // The size changes each round, so that the allocator sees a range of requests and not one
    // repeated size.
    void* mem = aligned_malloc(sizeof(Holder) + i);
    ASSERT_NE(mem, nullptr);
    Holder* h = new (mem) Holder;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&h->matrix) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&h->projection.view_matrix) % 16, 0u);
    h->matrix = IDENTITY;
    // A fresh Projection holds an identity projection matrix, so the product and its transpose
    // remain the identity.
    h->matrix.mul(h->projection.projection_matrix);
    h->matrix.transpose();
    EXPECT_TRUE(h->matrix.is_identity());
    // Placement new needs an explicit destructor call, which must come before the memory is
    // released.
    h->~Holder();
    aligned_free(mem);
  }
  auto* single = new Matrix4D(IDENTITY);
  auto* array = new Matrix4D[3];
  auto* proj = new Projection;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(single) % 16, 0u);
  // The second array element is aligned only if the size of Matrix4D is a multiple of 16 as well.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&array[1]) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&proj->camera_matrix) % 16, 0u);
  array[1] = *single;
  array[1].mul(*single);
  EXPECT_TRUE(array[1].is_identity());
  delete proj;
  delete[] array;
  delete single;
}

TEST(Projection, ParametersAndRebuilds) {
  Projection p;
  // The defaults are stored in the order field of view, near, far, aspect.
  EXPECT_EQ(p.fov, PROJECTION_DEFAULTS[0]);
  EXPECT_EQ(p.get_near_plane(), PROJECTION_DEFAULTS[1]);
  EXPECT_EQ(p.get_far_plane(), PROJECTION_DEFAULTS[2]);
  EXPECT_EQ(p.aspect, PROJECTION_DEFAULTS[3]);
  EXPECT_TRUE(p.projection_matrix.is_identity());
  EXPECT_TRUE(p.camera_matrix.is_identity());
  EXPECT_TRUE(p.view_matrix.is_identity());
  EXPECT_EQ(p.type, 0);

  // Projection takes the aspect last, while Matrix4D::set_perspective_rh takes it second. The
  // single-value setters below must rebuild the matrix at once, without a call to update().
  p.set_perspective(60, 1, 100, 1.5f);
  Matrix4D expect;
  expect.set_perspective_rh(60, 1.5f, 1, 100);
  EXPECT_TRUE(p.projection_matrix.cmp(expect));
  p.set_near_plane(2);
  expect.set_perspective_rh(60, 1.5f, 2, 100);
  EXPECT_TRUE(p.projection_matrix.cmp(expect));
  p.set_aspect(2);
  expect.set_perspective_rh(60, 2, 2, 100);
  EXPECT_TRUE(p.projection_matrix.cmp(expect));

  p.set_orthogonal(40, 30, 1, 50);
  EXPECT_EQ(p.type, 1);
  // In orthographic mode fov holds the width and aspect the height, which is why set_aspect must
  // leave them alone below.
  EXPECT_EQ(p.fov, 40);
  EXPECT_EQ(p.aspect, 30);
  expect.set_orthogonal_rh(40, 30, 1, 50);
  EXPECT_TRUE(p.projection_matrix.cmp(expect));
  p.set_far_plane(80);
  expect.set_orthogonal_rh(40, 30, 1, 80);
  EXPECT_TRUE(p.projection_matrix.cmp(expect));
  // set_aspect on an orthographic projection changes nothing.
  p.set_aspect(3);
  EXPECT_EQ(p.aspect, 30);
  EXPECT_TRUE(p.projection_matrix.cmp(expect));
  p.update();
  EXPECT_TRUE(p.projection_matrix.cmp(expect));

  // The same aspect on a perspective projection: nothing rebuilt.
  p.set_perspective(60, 1, 100, 1.5f);
  // A marker in the matrix: any rebuild would overwrite the 99.
  p.projection_matrix.m[0] = 99;
  p.set_aspect(1.5f);
  EXPECT_EQ(p.projection_matrix.m[0], 99);

  Matrix4D cam;
  cam.load_translate(1, 2, 3);
  p.set_camera_matrix(cam);
  EXPECT_TRUE(p.camera_matrix.cmp(cam));
  // The view matrix is the inverse of the camera matrix, so the translation changes sign.
  EXPECT_TRUE(p.view_matrix.get_translation().cmp(Vector3D(-1, -2, -3)));
  Matrix4D zero;
  zero.load_zero();
  // A zero camera matrix has no inverse. The view matrix then becomes zero too and does not keep
  // its previous value.
  p.set_camera_matrix(zero);
  EXPECT_TRUE(p.view_matrix.cmp(zero));
}
