#pragma once

#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/volume.h"

class BoxVolume;
class CylinderVolume;
class FrustumVolume;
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
};
