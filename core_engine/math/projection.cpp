#include "core_engine/math/projection.h"

#include "core_engine/platform/aligned_memory.h"

Projection::Projection()
    : fov(PROJECTION_DEFAULTS[0]),
      near(PROJECTION_DEFAULTS[1]),
      far(PROJECTION_DEFAULTS[2]),
      aspect(PROJECTION_DEFAULTS[3]),
      projection_matrix(IDENTITY),
      camera_matrix(IDENTITY),
      view_matrix(IDENTITY) {}

void* Projection::operator new(size_t size) {
  void* p = aligned_malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void Projection::operator delete(void* p) noexcept {
  aligned_free(p);
}

void Projection::set_perspective(float f, float n, float fa, float a) {
  fov = f;
  near = n;
  far = fa;
  aspect = a;
  type = PERSPECTIVE;
  projection_matrix.set_perspective_rh(fov, aspect, near, far);
}

void Projection::set_orthogonal(float width, float height, float n, float f) {
  fov = width;
  aspect = height;
  near = n;
  far = f;
  type = ORTHOGONAL;
  projection_matrix.set_orthogonal_rh(fov, aspect, near, far);
}

void Projection::set_near_plane(float n) {
  near = n;
  update();
}

void Projection::set_far_plane(float f) {
  far = f;
  update();
}

void Projection::set_aspect(float a) {
  if (type != PERSPECTIVE || a == aspect) return;
  aspect = a;
  projection_matrix.set_perspective_rh(fov, aspect, near, far);
}

void Projection::update() {
  if (type == ORTHOGONAL) {
    projection_matrix.set_orthogonal_rh(fov, aspect, near, far);
  } else {
    projection_matrix.set_perspective_rh(fov, aspect, near, far);
  }
}

void Projection::set_camera_matrix(const Matrix4D& m) {
  camera_matrix = m;
  view_matrix = m;
  view_matrix.set_as_inverse();
}
