/*
 * Decides whether two volumes meet. The entry point sorts the pair by type code, takes a function
 * from a triangular table and calls it with the lower code first; adapters then cast the volumes
 * to their concrete classes. Many pairs compare only cached bounding boxes, while spheres, rays
 * and frustums have tests of their own. Asking for a cached box may rebuild it, which is why the
 * volumes are passed as non-const.
 */
#include "core_engine/math/volumes/volume_intersection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/cylinder_volume.h"
#include "core_engine/math/volumes/frustum_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/misc/logging/logger.h"

namespace {
// Step by which the polygon test moves its hit points along the ray.
constexpr float RAY_STEP = 1e-4f;

using VI = VolumeIntersection;

// Gives a test on concrete classes the common table signature. The casts are unchecked, so an
// entry must sit in the cell whose row is A's type code and whose column is B's.
template <typename A, typename B, bool (*F)(A&, B&)>
bool typed(Volume& a, Volume& b) {
  return F(static_cast<A&>(a), static_cast<B&>(b));
}

// The frustum's code lies in the middle of the range, so it can be either argument: second against
// a box or cylinder, first against the later kinds.
bool frustum_second(Volume& lower, Volume& higher) {
  if (lower.get_type() == Volume::FRUSTUM) {
    return VI::frustum_vs_second_aabb(static_cast<FrustumVolume&>(lower), higher);
  }
  return VI::frustum_vs_second_aabb(static_cast<FrustumVolume&>(higher), lower);
}

constexpr VI::Test O = &VI::box_overlap;
constexpr VI::Test F = &frustum_second;
constexpr VI::Test N = &VI::never;
constexpr VI::Test BS = &typed<BoxVolume, SphereVolume, &VI::box_vs_sphere>;
constexpr VI::Test BR = &typed<BoxVolume, RayVolume, &VI::box_vs_ray>;
constexpr VI::Test CS = &typed<CylinderVolume, SphereVolume, &VI::cylinder_vs_sphere>;
constexpr VI::Test PR = &typed<PolygonVolume, RayVolume, &VI::polygon_vs_ray>;
constexpr VI::Test SS = &typed<SphereVolume, SphereVolume, &VI::sphere_vs_sphere>;

// Rows and columns: box, cylinder, frustum, polygon, sphere, height map, ray.
// Only cells with row <= column are read. Two rays have no test.
constexpr VI::Test TABLE[Volume::TYPE_COUNT][Volume::TYPE_COUNT] = {
    {O, O, F, O, BS, O, BR},
    {nullptr, O, F, O, CS, O, O},
    {nullptr, nullptr, O, F, F, F, F},
    {nullptr, nullptr, nullptr, O, O, O, PR},
    {nullptr, nullptr, nullptr, nullptr, SS, O, O},
    {nullptr, nullptr, nullptr, nullptr, nullptr, N, O},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Expects p relative to the box's minimum corner, so each coordinate runs from 0 to the size.
bool inside_closed(const Vector3D& p, float w, float h, float d) {
  return p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h && p.z >= 0 && p.z <= d;
}
}  // namespace

VolumeIntersection::Test VolumeIntersection::get_test(int32_t lower, int32_t higher) {
  // With lower <= higher, these two bounds keep both indices inside the table.
  if (lower < 0 || higher >= Volume::TYPE_COUNT || lower > higher) return nullptr;
  return TABLE[lower][higher];
}

bool VolumeIntersection::test(Volume& a, Volume& b) {
  const int32_t ta = a.get_type(), tb = b.get_type();
  const Test t = get_test(std::min(ta, tb), std::max(ta, tb));
  if (!t) {
    log_message("Intersection not implemented for types " + std::to_string(ta) + "," +
                    std::to_string(tb) + "\n",
                "VolumeIntersection", Logger::WARNING,
                "core_engine/math/volumes/volume_intersection", 49);
    return false;
  }
  // A sphere (4) tested against a box (0) reads cell [0][4] and is called as t(b, a), box first.
  // With equal codes the swap is harmless to the casts.
  return ta < tb ? t(a, b) : t(b, a);
}

bool VolumeIntersection::frustum_vs_listed_planes(const FrustumVolume& frustum, double cx,
                                                  double cy, double cz, double ex, double ey,
                                                  double ez) {
  for (const Plane& p : frustum.get_planes()) {
    const double centre = p.nx * cx + p.ny * cy + p.nz * cz;
    // Half extents projected on the normal: centre + reach is the value at the box corner farthest
    // along it. For normal (1,0,0), d = -10, cx = 8 and ex = 1 the sum is -1, so the box is
    // rejected; with cx = 9.5 it is 0.5 and the plane lets it pass. A box outside the frustum but
    // not wholly behind a single plane still yields true.
    const double reach = std::fabs(p.nx) * ex + std::fabs(p.ny) * ey + std::fabs(p.nz) * ez;
    if (centre + reach + p.d < 0) return false;
  }
  return true;
}

bool VolumeIntersection::box_overlap(Volume& a, Volume& b) {
  const AABB& x = a.get_aabb();
  const AABB& y = b.get_aabb();
  // Touching faces do not count: extents 0..2 and 2..4 on one axis give 2 <= 2, hence no overlap.
  if (x.get_x2() <= y.get_x1() || x.get_y2() <= y.get_y1() || x.get_z2() <= y.get_z1()) {
    return false;
  }
  return x.get_x1() < y.get_x2() && x.get_y1() < y.get_y2() && x.get_z1() < y.get_z2();
}

bool VolumeIntersection::frustum_vs_second_aabb(FrustumVolume& frustum, Volume& other) {
  return frustum_vs_aabb(frustum, other.get_second_aabb());
}

bool VolumeIntersection::box_vs_sphere(BoxVolume& box, SphereVolume& sphere) {
  const Vector3D c = box.get_center();
  // Measuring to a corner makes this a coarse test that can report a near miss as a hit. A cube of
  // side 2 at the origin has r1 of about 1.73, so a sphere of radius 1 at (2.5,0,0) is accepted
  // although it reaches only x = 1.5 and the face is at x = 1.
  const float r1 = c.distance_to(box.get_point(0));
  const float reach = r1 + sphere.get_radius();
  return sphere.get_center().squared_distance_to(c) < reach * reach;
}

bool VolumeIntersection::sphere_vs_sphere(SphereVolume& a, SphereVolume& b) {
  const float reach = a.get_radius() + b.get_radius();
  // Comparing squares saves the root; spheres that just touch do not meet.
  return a.get_center().squared_distance_to(b.get_center()) < reach * reach;
}

bool VolumeIntersection::cylinder_vs_sphere(CylinderVolume& cylinder, SphereVolume& sphere) {
  const Vector3D& base = cylinder.get_base();
  const Vector3D& s = sphere.get_center();
  const float rc = cylinder.get_radius(), rs = sphere.get_radius();
  const float dx = base.x - s.x, dz = base.z - s.z;
  const float flat = dx * dx + dz * dz;
  // Circles apart in the horizontal plane settle the answer before the root is needed.
  if (flat >= (rc + rs) * (rc + rs)) return false;
  // Distance of the centre outside the cylinder, sideways and vertically.
  const float radial = std::max(0.0f, std::sqrt(flat) - rc);
  // The base is the cylinder's lowest level, and a centre between base and top gives 0. With both
  // radii 1, base at the origin and height 2, a sphere at (1.6, 2.9, 0) has radial 0.6 and
  // vertical 0.9; 0.36 + 0.81 exceeds 1, so it misses past the rim.
  const float vertical = std::max({0.0f, base.y - s.y, s.y - (base.y + cylinder.get_height())});
  return radial * radial + vertical * vertical < rs * rs;
}

bool VolumeIntersection::box_vs_ray(BoxVolume& box, RayVolume& ray) {
  const Vector3D lo(box.get_min_x(), box.get_min_y(), box.get_min_z());
  const float size[3] = {box.get_max_x() - lo.x, box.get_max_y() - lo.y, box.get_max_z() - lo.z};
  // Moving the box's minimum corner to the origin turns the face planes into 0 or the size on each
  // axis.
  const Vector3D o = ray.get_origin() - lo;
  const Vector3D e = ray.get_end() - lo;
  // An end inside the box, faces included, meets it.
  if (inside_closed(o, size[0], size[1], size[2]) || inside_closed(e, size[0], size[1], size[2])) {
    return true;
  }
  const float ov[3] = {o.x, o.y, o.z}, ev[3] = {e.x, e.y, e.z};
  // Faces in the order z = 0, y = 0, x = 0, z = D, y = H, x = W.
  const int axes[6] = {2, 1, 0, 2, 1, 0};
  // Both ends are outside from here on, so a segment that meets the box must cross one of its
  // faces.
  for (int f = 0; f < 6; ++f) {
    const int k = axes[f];
    const float c = f < 3 ? 0.0f : size[k];
    // The other two axes, in cyclic order, span the face: for k = 1 they are 2 and 0.
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    float pu, pv;
    if (ev[k] == ov[k]) {
      // A segment parallel to the face counts only when it lies in the face's plane. Checking its
      // origin is enough, because one that runs into the face from outside also crosses an
      // adjoining face at the shared edge.
      if (ov[k] != c) continue;
      pu = ov[u];
      pv = ov[v];
    } else {
      // Fraction of the way from origin to end: from x = -2 to x = 6 the face x = 0 gives t = 2 /
      // 8 = 0.25.
      const float t = (c - ov[k]) / (ev[k] - ov[k]);
      // Only the segment between the two ends.
      if (!(t >= 0.0f && t <= 1.0f)) continue;
      pu = ov[u] + t * (ev[u] - ov[u]);
      pv = ov[v] + t * (ev[v] - ov[v]);
    }
    if (pu >= 0 && pu <= size[u] && pv >= 0 && pv <= size[v]) return true;
  }
  return false;
}

bool VolumeIntersection::polygon_vs_ray(PolygonVolume& polygon, RayVolume& ray) {
  Vector3D s = ray.get_origin();
  Vector3D e = ray.get_end();
  const Vector3D e0 = e;
  const Vector3D dir = (e - s).normalized();
  const Vector3D step(dir.x * RAY_STEP, dir.y * RAY_STEP, dir.z * EPSILON);
  const std::vector<uint16_t>& data = polygon.get_indices();  // throws while locked
  const std::vector<Vector3D>& normals = polygon.get_normals();
  const std::vector<Vector3D>& vertices = polygon.get_vertices();
  if (normals.empty()) return false;
  // Reused between calls on a thread to save allocations, so it must be emptied before each use.
  thread_local std::vector<Plane> planes;
  planes.clear();
  Vector3D entry;
  bool off_plane = false;
  const size_t stride = polygon.get_stride();
  for (size_t i = 0; i < normals.size(); ++i) {
    const size_t pos = i * stride;
    // Face i takes its first vertex from index i * stride; a face whose index or vertex does not
    // exist is left out of the whole test.
    if (pos >= data.size() || data[pos] >= vertices.size()) continue;
    const Plane plane(vertices[data[pos]], normals[i]);
    planes.push_back(plane);
    if (plane.classify_point(s) != Plane::ON_PLANE) off_plane = true;
    Vector3D hit;
    // The end is pushed out slightly so that a ray stopping right at a face still hits it. Since s
    // and e are narrowed as the loop goes on, later faces are cut against the part that remains.
    if (plane.intersect_segment(s, e + dir * MIN_RAY_THICKNESS, hit) != Plane::HIT) continue;
    if (plane.get_normal().dot(dir) > 0.0f) {
      e = hit + step;  // leaves through this face
    } else {
      entry = hit - step;  // enters
      s = entry;
    }
  }
  // Also the way out when no face was usable.
  if (!off_plane) return false;
  const Vector3D mid = e.cmp(e0) ? e : (s + e) * 0.5f;
  for (const Plane& p : planes) {
    // A point in front of one face plane is taken as outside, which holds for convex polygons
    // only.
    if (p.classify_point(mid) == Plane::FRONT) return false;
  }
  return !entry.is_zero();
}
