/*
 * Checks that Camera keeps its matrices, its position and the four projection parameters
 * consistent. The setters receive parameters and a view, while set_matrices receives finished
 * matrices; in both cases params is compared with the values that went into the projection. Other
 * tests cover the inverse view, computed or supplied, and the update flags.
 */
#include "core_engine/graphics/engine3d/renderizer/camera.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"

namespace {

// Looks from eye to the origin with y up. The eye must not lie on the y axis, where the view
// direction would be parallel to the up vector.
Matrix4D look_from(const Vector3D& eye) {
  Matrix4D v;
  v.set_look_at_pos_rh(eye, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  return v;
}

// The tolerance scales with the expected value: 300 may be off by 0.03. An expected 0 would demand
// an exact match.
void expect_relative(float got, float expected, const std::string& what) {
  EXPECT_LE(std::fabs(got - expected), 1e-4f * std::fabs(expected)) << what << ": " << got;
}

// Each projection setter's params come back from the matrix it built.
TEST(Camera, ProjectionSettersRecoverTheirParameters) {
  using Setter = void (Camera::*)(float, float, float, float, const Matrix4D&, const Matrix4D*);
  struct Case {
    const char* name;
    Setter setter;
    float a, b, near, far;
  };
  const Case cases[] = {
      {"perspective rh", &Camera::set_perspective_rh, 60.0f, 1.5f, 0.5f, 300.0f},
      {"perspective lh", &Camera::set_perspective_lh, 60.0f, 1.5f, 0.5f, 300.0f},
      {"orthogonal lh", &Camera::set_orthogonal_lh, 40.0f, 30.0f, 1.0f, 500.0f},
      {"orthogonal rh", &Camera::set_orthogonal_rh, 40.0f, 30.0f, 1.0f, 500.0f},
  };
  const Matrix4D view = look_from({3.0f, 4.0f, 5.0f});
  for (const Case& c : cases) {
    Camera camera;
    (camera.*c.setter)(c.a, c.b, c.near, c.far, view, nullptr);
    expect_relative(camera.params[0], c.a, std::string(c.name) + " first");
    expect_relative(camera.params[1], c.b, std::string(c.name) + " second");
    expect_relative(camera.params[2], c.near, std::string(c.name) + " near");
    expect_relative(camera.params[3], c.far, std::string(c.name) + " far");
    EXPECT_EQ(camera.get_far(), camera.params[3]);
    // The parameter setters raise bit 0x08 as well, which set_matrices leaves clear: its result
    // below is 0x17.
    EXPECT_EQ(camera.flags, 0x1Fu) << c.name;
  }
}

TEST(Camera, SetPerspectiveIsTheRightHandedSetter) {
  const Matrix4D view = look_from({1.0f, 2.0f, 3.0f});
  Camera a, b;
  a.set_perspective(view, nullptr, 70.0f, 1.25f, 0.1f, 1000.0f);
  b.set_perspective_rh(70.0f, 1.25f, 0.1f, 1000.0f, view);
  EXPECT_EQ(std::memcmp(a.projection.m, b.projection.m, sizeof a.projection.m), 0);
  EXPECT_EQ(a.params, b.params);
}

TEST(Camera, PositionIsTheTranslationOfTheInverseView) {
  Camera camera;
  const Vector3D eye{3.0f, 4.0f, 5.0f};
  camera.set_perspective_rh(60.0f, 1.5f, 0.5f, 300.0f, look_from(eye));
  // position must equal the stored translation exactly, but the eye only approximately, because
  // inverting the view rounds.
  const Vector3D t = camera.inverse_view.get_translation();
  EXPECT_EQ(camera.position.x, t.x);
  EXPECT_EQ(camera.position.y, t.y);
  EXPECT_EQ(camera.position.z, t.z);
  EXPECT_NEAR(camera.position.x, eye.x, 1e-4f);
  EXPECT_NEAR(camera.position.y, eye.y, 1e-4f);
  EXPECT_NEAR(camera.position.z, eye.z, 1e-4f);
  // The eye lies at the view's origin: it reaches clip space at x = y = 0.
  Vector4D clip = camera.view_projection * Vector4D(eye.x, eye.y, eye.z, 1.0f);
  EXPECT_NEAR(clip.x, 0.0f, 1e-4f);
  EXPECT_NEAR(clip.y, 0.0f, 1e-4f);
}

TEST(Camera, AGivenInverseViewIsStoredAsItIs) {
  Camera camera;
  Matrix4D not_the_inverse;
  not_the_inverse.load_identity();
  // Element 12 is the x translation, which position must pick up. Element 3 is 0 in an ordinary
  // view inverse, so 0.125 shows that the matrix is neither recomputed nor tidied.
  not_the_inverse.m[12] = 7.25f;
  not_the_inverse.m[3] = 0.125f;
  camera.set_orthogonal_lh(40.0f, 30.0f, 1.0f, 500.0f, look_from({1.0f, 1.0f, 1.0f}),
                           &not_the_inverse);
  EXPECT_EQ(std::memcmp(camera.inverse_view.m, not_the_inverse.m, sizeof not_the_inverse.m), 0);
  EXPECT_EQ(camera.position.x, 7.25f);
}

TEST(Camera, SetMatricesSetsTheUpdateBits) {
  Camera camera;
  EXPECT_EQ(camera.flags, 0u);
  Matrix4D p;
  p.set_perspective_rh(90.0f, 1.0f, 1.0f, 100.0f);
  camera.set_matrices(p, look_from({0.0f, 0.0f, 10.0f}));
  EXPECT_EQ(camera.flags, 0x17u);
  expect_relative(camera.params[0], 90.0f, "fov");
  expect_relative(camera.params[3], 100.0f, "far");
  const Matrix4D product = camera.inverse_projection * camera.projection;
  // Indices divisible by 5 are the diagonal of a 4 x 4 matrix.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << i;
}

}  // namespace
