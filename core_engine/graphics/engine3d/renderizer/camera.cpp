/*
 * Rebuilds a camera's derived matrices, position and projection parameters whenever its projection
 * or view is set. Each setter for a kind of projection builds the matrix, resets the flags and
 * goes through set_matrices, which does the remaining work for all of them. In the end params
 * holds values read back from the matrix, even when a setter was given them directly.
 */
#include "core_engine/graphics/engine3d/renderizer/camera.h"

#include <cmath>

#include "core_engine/graphics/engine3d/renderizer/camera_constants.h"

// Elements by the renderer's (row, column): row r, column c is m[4r + c].
namespace {
float element(const Matrix4D& m, int row, int column) {
  return m.m[4 * row + column];
}
}  // namespace

Camera::Camera() {
  projection.load_identity();
  inverse_projection.load_identity();
  view.load_identity();
  inverse_view.load_identity();
  view_projection.load_identity();
}

void Camera::set_matrices(const Matrix4D& p, const Matrix4D& v, const Matrix4D* given_inverse) {
  flags |= CAMERA_FLAG_MATRICES_UPDATED;
  projection = p;
  inverse_projection = p.get_as_inverse();
  view = v;
  // Reads `projection`, so it has to follow that assignment.
  derive_params();
  inverse_view = given_inverse ? *given_inverse : v.get_as_inverse();
  // Row vectors: view first, then projection; the same product in
  // Matrix4D's column form is projection * view.
  view_projection = projection * view;
  position = inverse_view.get_translation();
}

// Magnitudes, so that the left- and right-handed setters (whose signs differ)
// both come back to what they were given.
void Camera::derive_params() {
  const float m00 = std::fabs(element(projection, 0, 0));
  const float m11 = std::fabs(element(projection, 1, 1));
  const float m22 = std::fabs(element(projection, 2, 2));
  const float m32 = std::fabs(element(projection, 3, 2));
  // This element is nonzero for a perspective projection, where w depends on depth, and zero for
  // an orthographic one.
  if (element(projection, 2, 3) != 0.0f) {
    params[0] = 2.0f * std::atan(CAMERA_K1 / m11) * CAMERA_K2;
    params[1] = m11 / m00;
    params[2] = m32 / m22;
    // With |m22| and |m32| both 1.25, near is 1.25 / 1.25 = 1 and far is 1.25 / (1.25 - 1) = 5.
    params[3] = m32 / (m22 + CAMERA_K3);
  } else {
    params[0] = CAMERA_K4 / m00;
    params[1] = CAMERA_K4 / m11;
    params[2] = m32 / m22;
    // With both magnitudes 0.25, near is 1 and far is 1 / 0.25 + 1 = 5.
    params[3] = 1.0f / m22 + params[2];
  }
}

void Camera::set_orthogonal_lh(float width, float height, float near, float far, const Matrix4D& v,
                               const Matrix4D* given_inverse) {
  Matrix4D p;
  p.set_orthogonal_lh(width, height, near, far);
  // Assigned and not or-ed, so earlier bits are dropped; set_matrices then adds 0x17, which gives
  // 0x1F.
  flags = CAMERA_FLAG_PROJECTION_SET;
  params = {width, height, near, far};
  set_matrices(p, v, given_inverse);
}

void Camera::set_orthogonal_rh(float width, float height, float near, float far, const Matrix4D& v,
                               const Matrix4D* given_inverse) {
  Matrix4D p;
  p.set_orthogonal_rh(width, height, near, far);
  flags = CAMERA_FLAG_PROJECTION_SET;
  params = {width, height, near, far};
  set_matrices(p, v, given_inverse);
}

void Camera::set_perspective_lh(float fov, float aspect, float near, float far, const Matrix4D& v,
                                const Matrix4D* given_inverse) {
  Matrix4D p;
  p.set_perspective_lh(fov, aspect, near, far);
  flags = CAMERA_FLAG_PROJECTION_SET;
  params = {fov, aspect, near, far};
  set_matrices(p, v, given_inverse);
}

void Camera::set_perspective_rh(float fov, float aspect, float near, float far, const Matrix4D& v,
                                const Matrix4D* given_inverse) {
  Matrix4D p;
  p.set_perspective_rh(fov, aspect, near, far);
  flags = CAMERA_FLAG_PROJECTION_SET;
  params = {fov, aspect, near, far};
  set_matrices(p, v, given_inverse);
}
