#pragma once

#include <array>
#include <cstdint>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/managed_object.h"

// One viewpoint's matrices. Every setter rebuilds everything derived at
// once, so readers always find them consistent. Matrices act on row vectors
// as the renderer sees them (translation in the fourth row, the same memory
// as Matrix4D's columns).
class Camera : public IManagedObject {
 public:
  Camera();

  // Stores the matrices and recomputes everything derived from them. A
  // caller that holds the inverse view passes it (stored as given), others
  // pass null.
  void set_matrices(const Matrix4D& projection, const Matrix4D& view,
                    const Matrix4D* inverse_view = nullptr);

  // Build `projection` with the Matrix4D setter of the same name, set flags
  // to 8, then set_matrices. Orthographic: width, height, near, far;
  // perspective: field of view in degrees, aspect ratio, near, far.
  void set_orthogonal_lh(float width, float height, float near, float far, const Matrix4D& view,
                         const Matrix4D* inverse_view = nullptr);
  void set_orthogonal_rh(float width, float height, float near, float far, const Matrix4D& view,
                         const Matrix4D* inverse_view = nullptr);
  void set_perspective_lh(float fov, float aspect, float near, float far, const Matrix4D& view,
                          const Matrix4D* inverse_view = nullptr);
  void set_perspective_rh(float fov, float aspect, float near, float far, const Matrix4D& view,
                          const Matrix4D* inverse_view = nullptr);
  // set_perspective_rh with the matrices first.
  void set_perspective(const Matrix4D& view, const Matrix4D* inverse_view, float fov, float aspect,
                       float near, float far) {
    set_perspective_rh(fov, aspect, near, far, view, inverse_view);
  }

  float get_near() const { return params[2]; }
  float get_far() const { return params[3]; }

  Matrix4D projection;
  Matrix4D inverse_projection;
  Matrix4D view;
  Matrix4D inverse_view;
  // view x projection.
  Matrix4D view_projection;
  // The translation row of inverse_view.
  Vector3D position;
  uint32_t flags = 0;
  // Perspective: field of view, aspect, near, far; orthographic: width,
  // height, near, far. Derived from the projection matrix.
  std::array<float, 4> params = {0.0f, 0.0f, 0.0f, 0.0f};
  // Filled by the scene's camera node.
  float world_offset_x = 0.0f;
  float world_offset_z = 0.0f;

 private:
  void derive_params();
};
