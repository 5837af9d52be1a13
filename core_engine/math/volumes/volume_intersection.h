#pragma once

#include <cstdint>
#include <cstring>

#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/frustum_volume.h"
#include "core_engine/math/volumes/volume.h"

class BoxVolume;
class CylinderVolume;
class PolygonVolume;
class RayVolume;
class SphereVolume;

// Whether two volumes meet, by a table indexed with their type codes, and
// the frustum culling test. Tests change no geometry but may refresh the
// volumes' cached boxes.
class VolumeIntersection {
 public:
  // A pair test: the volume with the lower type code first.
  using Test = bool (*)(Volume& lower, Volume& higher);

  // Logs a warning and answers false for a pair without a test.
  static bool test(Volume& a, Volume& b);
  // False when the box lies wholly behind one of the frustum's planes.
  // Inline: culling calls it for every box of a scene, every frame.
  static bool frustum_vs_aabb(const FrustumVolume& frustum, const AABB& box);
  // The table cell of two type codes (lower first), or null.
  static Test get_test(int32_t lower, int32_t higher);

  // Strict overlap of the two bounding boxes.
  static bool box_overlap(Volume& a, Volume& b);
  // The frustum against the other volume's any-orientation box.
  static bool frustum_vs_second_aabb(FrustumVolume& frustum, Volume& other);
  // The box's bounding sphere against the sphere.
  static bool box_vs_sphere(BoxVolume& box, SphereVolume& sphere);
  // The segment between the ray's ends against the box's axis-aligned extent,
  // faces included.
  static bool box_vs_ray(BoxVolume& box, RayVolume& ray);
  // The distance of the sphere's centre from the solid cylinder against its
  // radius.
  static bool cylinder_vs_sphere(CylinderVolume& cylinder, SphereVolume& sphere);
  // The ray clipped by the polygon's face planes. Throws
  // std::out_of_range("index out of range") while the index store is locked.
  static bool polygon_vs_ray(PolygonVolume& polygon, RayVolume& ray);
  static bool sphere_vs_sphere(SphereVolume& a, SphereVolume& b);
  static bool never(Volume&, Volume&) { return false; }
  static bool always(Volume&, Volume&) { return true; }

 private:
  // frustum_vs_aabb over the plane list, for more planes than the culling
  // columns hold; (cx, cy, cz) is the box's centre, (ex, ey, ez) its half size.
  static bool frustum_vs_listed_planes(const FrustumVolume& frustum, double cx, double cy,
                                       double cz, double ex, double ey, double ez);
};

inline bool VolumeIntersection::frustum_vs_aabb(const FrustumVolume& frustum, const AABB& box) {
  // In double precision, so that boxes far from the origin are judged alike.
  const Vector3D& lo = box.get_pos();
  const Vector3D& hi = box.get_pos_size();
  const double cx = lo.x + (double(hi.x) - lo.x) / 2, cy = lo.y + (double(hi.y) - lo.y) / 2,
               cz = lo.z + (double(hi.z) - lo.z) / 2;
  const double ex = hi.x - cx, ey = hi.y - cy, ez = hi.z - cz;
  const FrustumVolume::CullingPlanes& p = frustum.get_culling_planes();
  if (p.count > FrustumVolume::kCullingPlanes) {
    return frustum_vs_listed_planes(frustum, cx, cy, cz, ex, ey, ez);
  }
  // Two planes per step (near and far first, then the sides in pairs): the
  // same operations in the same order as one plane at a time, so the same
  // answers, in half the steps and branches.
  using Pair = double __attribute__((vector_size(16)));
  using Mask = int64_t __attribute__((vector_size(16)));
  const Pair vcx = {cx, cx}, vcy = {cy, cy}, vcz = {cz, cz};
  const Pair vex = {ex, ex}, vey = {ey, ey}, vez = {ez, ez};
  auto at = [](const double* column, int i) {
    Pair v;
    std::memcpy(&v, column + i, sizeof v);
    return v;
  };
  for (int i = 0; i < p.count; i += 2) {
    const Pair centre = at(p.nx, i) * vcx + at(p.ny, i) * vcy + at(p.nz, i) * vcz;
    const Pair reach = at(p.ax, i) * vex + at(p.ay, i) * vey + at(p.az, i) * vez;
    const Mask behind = centre + reach + at(p.d, i) < Pair{0, 0};
    if (behind[0] | behind[1]) return false;
  }
  return true;
}
