/*
 * Builds a view frustum's planes from a clip matrix and derives from them a culling table and a
 * bounding box. set_from_matrix replaces the planes, then refreshes the table, then calls
 * set_dirty. The plane order matters: near and far come first, and the sides follow as a ring of
 * neighbours, which update_aabb relies on to find corners.
 */
#include "core_engine/math/volumes/frustum_volume.h"

#include <cmath>

#include "core_engine/misc/logging/logger.h"

FrustumVolume::FrustumVolume() : Volume(FRUSTUM) {
  planes.reserve(8);
}

void FrustumVolume::set_from_projection(const Projection& projection) {
  set_from_matrix(projection.projection_matrix * projection.view_matrix);
}

void FrustumVolume::set_from_matrix(const Matrix4D& m) {
  planes.clear();
  planes.reserve(8);
  // Picks every fourth element, which is a row of a matrix stored column by column.
  auto row = [&m](int k) { return Vector4D(m.m[k], m.m[4 + k], m.m[8 + k], m.m[12 + k]); };
  const Vector4D c0 = row(0), c1 = row(1), c2 = row(2), c3 = row(3);
  auto add = [this](const Vector4D& a, const Vector4D& b, float sign) {
    Plane p(a.x + sign * b.x, a.y + sign * b.y, a.z + sign * b.z, a.w + sign * b.w);
    p.normalize();
    planes.push_back(p);
  };
  // Each clip limit -w <= x <= w becomes two planes, c3 + c0 and c3 - c0, positive on the inside;
  // y and z work alike.
  add(c3, c2, 1);   // near
  add(c3, c2, -1);  // far
  add(c3, c0, 1);   // left
  add(c3, c1, -1);  // top
  add(c3, c0, -1);  // right
  add(c3, c1, 1);   // bottom
  update_culling_planes();
  set_dirty();
}

void FrustumVolume::update_culling_planes() {
  culling = CullingPlanes{};
  culling.count = get_num_planes();
  // With too many planes the columns stay zero while count keeps the true number, so a reader must
  // check count before using them.
  if (culling.count > kCullingPlanes) return;
  for (int i = 0; i < culling.count; ++i) {
    const Plane& p = planes[i];
    culling.nx[i] = p.nx;
    culling.ny[i] = p.ny;
    culling.nz[i] = p.nz;
    culling.ax[i] = std::fabs(p.nx);
    culling.ay[i] = std::fabs(p.ny);
    culling.az[i] = std::fabs(p.nz);
    culling.d[i] = p.d;
  }
}

const Plane& FrustumVolume::get_plane(int i) const {
  // Static so that the returned reference outlives the call. References into planes end at the
  // next set_from_matrix.
  static const Plane none;
  if (i < 0 || i >= get_num_planes()) return none;
  return planes[i];
}

AABB FrustumVolume::get_points_aabb() const {
  Vector3D lo = points[0], hi = points[0];
  for (const Vector3D& p : points) {
    lo.min(p);
    hi.max(p);
  }
  const Vector3D size = hi - lo;
  return AABB(lo, size.x, size.y, size.z);
}

void FrustumVolume::update_aabb() {
  const int count = get_num_planes();
  if (count < 3) {
    aabb_dirty = true;
    return;
  }
  Vector3D lo, hi;
  bool first = true;
  for (int i = 2; i < count; ++i) {
    // Pairs each side with the next and wraps the last back to index 2; six planes give four pairs
    // and, with both caps, eight corners.
    const int next = i + 1 < count ? i + 1 : 2;
    for (int cap : {1, 0}) {
      Vector3D corner;
      if (!planes[i].get_intersection(planes[cap], planes[next], corner)) {
        aabb_dirty = true;
        return;
      }
      // Starting from the first corner keeps the zero defaults of lo and hi from pulling the
      // origin into the box.
      if (first) {
        lo = hi = corner;
        first = false;
      } else {
        lo.min(corner);
        hi.max(corner);
      }
    }
  }
  const Vector3D size = hi - lo;
  aabb.set(lo, size.x, size.y, size.z);
  aabb_dirty = false;
}

void FrustumVolume::update_second_aabb() {
  log_message("THIS FUNCTION MUST NEVER BE CALLED\n", "Frustum Volume", Logger::ERROR_CRASH,
              "core_engine/math/volumes/frustum_volume", 32);
  update_aabb();
  second_aabb = aabb;
  second_aabb_dirty = false;
}

std::unique_ptr<Volume> FrustumVolume::clone() const {
  auto c = std::make_unique<FrustumVolume>();
  copy_base_to(*c);
  // The table is copied along with the planes it was built from, so the two agree without a
  // rebuild.
  c->planes = planes;
  c->culling = culling;
  return c;
}
