// Random-input agreement of the vector, plane and intersection code with glm
// (float and double) and with brute-force references.
#include <algorithm>
#include <cmath>
#include <random>

#include <glm/glm.hpp>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/math_functions.h"
#include "core_engine/math/plane.h"
#include "core_engine/math/vector3d.h"

namespace {
constexpr int N = 100000;

struct Rng {
  std::mt19937 gen{20240601};
  float operator()(float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(gen);
  }
  Vector3D vec(float lo, float hi) { return {(*this)(lo, hi), (*this)(lo, hi), (*this)(lo, hi)}; }
};

glm::vec3 g(const Vector3D& v) {
  return {v.x, v.y, v.z};
}
glm::dvec3 gd(const Vector3D& v) {
  return {v.x, v.y, v.z};
}
}  // namespace

// Dot and cross use the same formulas as glm: agreement to a few ulps.
// Normalising differs by the epsilon on purpose: ours = glm * len / (len + EPSILON).
TEST(GlmAgreement, DotCrossNormalize) {
  Rng rng;
  for (int i = 0; i < N; ++i) {
    Vector3D a = rng.vec(-10, 10), b = rng.vec(-10, 10);
    float scale = a.length() * b.length();
    ASSERT_NEAR(a.dot(b), glm::dot(g(a), g(b)), 1e-6f * scale);
    glm::vec3 c = glm::cross(g(a), g(b));
    Vector3D ours = a * b;
    ASSERT_NEAR(ours.x, c.x, 1e-6f * scale);
    ASSERT_NEAR(ours.y, c.y, 1e-6f * scale);
    ASSERT_NEAR(ours.z, c.z, 1e-6f * scale);

    double len = glm::length(gd(a));
    if (len < 1e-3) continue;
    glm::dvec3 expect = glm::normalize(gd(a)) * (len / (len + EPSILON));
    Vector3D n = a.normalized();
    ASSERT_NEAR(n.x, expect.x, 1e-6);
    ASSERT_NEAR(n.y, expect.y, 1e-6);
    ASSERT_NEAR(n.z, expect.z, 1e-6);
    // And within EPSILON / length of glm's own unit vector.
    ASSERT_NEAR(n.length(), glm::length(glm::normalize(g(a))), EPSILON / len + 1e-6);
  }
}

// Plane constructors against double-precision glm; tolerance 1e-4 on the
// normal and 1e-4 relative on d. Near-collinear triples (|cross| < 1) are
// skipped: their float cross product carries cancellation error.
TEST(GlmAgreement, PlaneConstructors) {
  Rng rng;
  int checked = 0;
  for (int i = 0; i < N; ++i) {
    Vector3D p = rng.vec(-10, 10), nrm = rng.vec(-1, 1);
    double nl = glm::length(gd(nrm));
    if (nl > 1e-2) {
      Plane pl(p, nrm);
      glm::dvec3 n = glm::normalize(gd(nrm)) * (nl / (nl + EPSILON));
      ASSERT_NEAR(pl.nx, n.x, 1e-5);
      ASSERT_NEAR(pl.ny, n.y, 1e-5);
      ASSERT_NEAR(pl.nz, n.z, 1e-5);
      ASSERT_NEAR(pl.d, -glm::dot(n, gd(p)), 1e-4 * (1 + std::abs(pl.d)));
    }
    Vector3D p2 = rng.vec(-10, 10), p3 = rng.vec(-10, 10);
    glm::dvec3 cr = glm::cross(gd(p2) - gd(p), gd(p3) - gd(p));
    double cl = glm::length(cr);
    if (cl < 1) continue;
    ++checked;
    Plane tp(p, p2, p3);
    glm::dvec3 n = cr / cl * (cl / (cl + EPSILON));
    ASSERT_NEAR(tp.nx, n.x, 1e-4);
    ASSERT_NEAR(tp.ny, n.y, 1e-4);
    ASSERT_NEAR(tp.nz, n.z, 1e-4);
    ASSERT_NEAR(tp.d, -glm::dot(n, gd(p)), 1e-4 * (1 + std::abs(tp.d)));
    // All three points lie on it.
    for (const Vector3D& q : {p, p2, p3}) ASSERT_NEAR(tp.get_distance(q), 0, 1e-3);
  }
  EXPECT_GT(checked, N * 9 / 10);
}

// Three planes against a double 3x3 solve N x = -d, for unit normals whose
// determinant is at least 0.05; tolerance 1e-3 relative to the solution.
TEST(GlmAgreement, ThreePlaneIntersection) {
  Rng rng;
  int checked = 0;
  for (int i = 0; i < N; ++i) {
    Plane pl[3];
    for (Plane& p : pl) {
      Vector3D n = rng.vec(-1, 1);
      if (n.length() < 0.1f) n = Vector3D(0, 1, 0);
      glm::vec3 u = glm::normalize(g(n));
      p = Plane(u.x, u.y, u.z, rng(-5, 5));
    }
    glm::dmat3 m;  // rows are the normals (glm is column-major: transpose)
    for (int r = 0; r < 3; ++r) {
      m[0][r] = pl[r].nx;
      m[1][r] = pl[r].ny;
      m[2][r] = pl[r].nz;
    }
    double det = glm::determinant(m);
    if (std::abs(det) < 0.05) continue;
    ++checked;
    glm::dvec3 x = glm::inverse(m) * glm::dvec3(-pl[0].d, -pl[1].d, -pl[2].d);
    Vector3D out;
    ASSERT_TRUE(pl[0].get_intersection(pl[1], pl[2], out));
    double tol = 1e-3 * (1 + glm::length(x));
    ASSERT_NEAR(out.x, x.x, tol);
    ASSERT_NEAR(out.y, x.y, tol);
    ASSERT_NEAR(out.z, x.z, tol);
  }
  EXPECT_GT(checked, N / 2);
}

// Moller-Trumbore against a double-precision plane hit plus barycentric
// weights. Rays whose reference lies within 1e-4 of a decision boundary (an
// edge, t = 0, t = max_distance, a grazing angle) are skipped.
TEST(GlmAgreement, RayTriangleAgainstBarycentric) {
  Rng rng;
  int checked = 0, hits = 0;
  for (int i = 0; i < N; ++i) {
    Vector3D a = rng.vec(-1, 1), b = rng.vec(-1, 1), c = rng.vec(-1, 1);
    Vector3D origin = rng.vec(-2, 2);
    // Aim near the triangle so that about half the rays hit.
    float wa = rng(-0.3f, 1.3f), wb = rng(-0.3f, 1.3f);
    Vector3D target = a * wa + b * wb + c * (1 - wa - wb);
    Vector3D dir = (target - origin).normalized();
    float max_distance = rng(0, 4);
    const float tri[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};

    glm::dvec3 A = gd(a), B = gd(b), C = gd(c), O = gd(origin), D = gd(dir);
    glm::dvec3 n = glm::cross(B - A, C - A);
    double nn = glm::dot(n, n);
    double den = glm::dot(n, D);
    if (nn < 1e-4 || std::abs(den) < 1e-3 * std::sqrt(nn) || std::abs(den) < 1e-3) continue;
    double t = glm::dot(n, A - O) / den;
    glm::dvec3 P = O + t * D;
    double ba = glm::dot(glm::cross(B - P, C - P), n) / nn;
    double bb = glm::dot(glm::cross(C - P, A - P), n) / nn;
    double bc = 1 - ba - bb;
    double margin = std::min(
        {std::abs(ba), std::abs(bb), std::abs(bc), std::abs(t), std::abs(t - max_distance)});
    if (margin < 1e-4) continue;
    ++checked;
    bool expect = ba >= 0 && bb >= 0 && bc >= 0 && t >= 0 && t <= max_distance;
    float ours_t = -1;
    bool ours = intersect_ray_triangle(tri, origin, dir, max_distance, &ours_t);
    ASSERT_EQ(ours, expect) << i;
    if (expect) {
      ++hits;
      ASSERT_NEAR(ours_t, t, 1e-3 * (1 + t));
    }
  }
  EXPECT_GT(checked, N * 9 / 10);
  EXPECT_GT(hits, checked / 20);  // both outcomes well represented
}
