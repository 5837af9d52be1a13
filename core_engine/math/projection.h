#pragma once

#include <cstdint>

#include "core_engine/math/matrix4d.h"

// A camera's projection parameters with its projection matrix, its camera
// matrix (camera to world) and the inverse of that, the view matrix.
class Projection {
 public:
  enum Type : int32_t { PERSPECTIVE = 0, ORTHOGONAL = 1 };

  // In orthographic mode fov holds the width and aspect the height of the
  // view volume.
  float fov;
  float near;
  float far;
  float aspect;
  Matrix4D projection_matrix;
  Matrix4D camera_matrix;
  Matrix4D view_matrix;
  int32_t type = PERSPECTIVE;

  Projection();

  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;

  void set_perspective(float fov, float near, float far, float aspect);
  void set_orthogonal(float width, float height, float near, float far);
  void set_near_plane(float n);
  void set_far_plane(float f);
  float get_near_plane() const { return near; }
  float get_far_plane() const { return far; }
  // Perspective only, and only for a different aspect.
  void set_aspect(float a);
  void update();
  // The view matrix becomes the inverse (a copy when m is singular).
  void set_camera_matrix(const Matrix4D& m);
};

// Field of view in degrees, near plane, far plane, aspect.
inline constexpr float PROJECTION_DEFAULTS[4] = {45.0f, 0.1f, 1000.0f, 4.0f / 3.0f};
