/*
 * Decides whether two volumes collide by picking a handler from a table indexed by their kinds,
 * lower kind first. Handlers that do not work on a pair directly replace one volume by its
 * bounding box and go through test again, or turn a box into a polygon. Apart from terrain, the
 * implemented pairs end in polygon_test, which clips a moving point against the polygon's planes
 * after pushing them out by the mover's size. Terrain is instead walked cell by cell along the
 * ray. The scratch volumes and the entered_ flag belong to the object and are overwritten by each
 * test, so one object cannot run two tests at once.
 */
#include "core_engine/scene/logic/physics_processor/volume_collision.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/logging/logger.h"

namespace Scene {

namespace {

const char* const MODULE = "VolumeCollision";
const char* const SOURCE = "core_engine/scene/logic/physics_processor/volume_collision";

using VC = VolumeCollision;

// Where a plane sits once pushed out by an upright cylinder: sideways by
// the radius, and up or down by the half height as far as it faces that way.
Vector3D cylinder_offset(const Vector3D& normal, float radius, float half_height) {
  // Only the sideways part of the normal is scaled to the radius; a normal straight up or down has
  // none and skips the division. With normal (0.6, 0.8, 0), radius 2 and half height 1 the offset
  // is (2, 0.8, 0).
  Vector3D side(normal.x, 0.0f, normal.z);
  const float side_length = side.length();
  side = side_length > 0.0f ? side * (radius / side_length) : Vector3D();
  const float vertical = half_height * std::fabs(normal.y);
  return side + Vector3D(0.0f, normal.y > 0.0f ? vertical : -vertical, 0.0f);
}

// The plane through point with the unit normal along normal. Plane's own
// setter shortens the normal by its epsilon; this one keeps it unit long.
Plane plane_through(const Vector3D& point, const Vector3D& normal) {
  // A zero normal, as a degenerate face can give, becomes straight up instead of dividing by zero.
  // Normal (0, 2, 0) through (0, 3, 0) gives the plane (0, 1, 0, -3).
  const float length = normal.length();
  const Vector3D n = length > 0.0f ? normal * (1.0f / length) : Vector3D(0.0f, 1.0f, 0.0f);
  return Plane(n.x, n.y, n.z, -n.dot(point));
}

}  // namespace

// Rows and columns by volume kind: box, cylinder, frustum, polygon, sphere,
// height map, ray. Only entries with row <= column are read.
const VC::Entry VC::initial_table[KINDS][KINDS] = {
    {&VC::box_vs_box, &VC::second_bounds, &VC::not_implemented, &VC::box_vs_polygon,
     &VC::second_bounds, &VC::not_implemented, &VC::box_vs_ray},
    {nullptr, &VC::not_implemented, &VC::not_implemented, &VC::first_bounds, &VC::not_implemented,
     &VC::not_implemented, &VC::not_implemented},
    {nullptr, nullptr, &VC::not_implemented, &VC::not_implemented, &VC::not_implemented,
     &VC::not_implemented, &VC::not_implemented},
    {nullptr, nullptr, nullptr, &VC::first_bounds, &VC::second_bounds, &VC::not_implemented,
     &VC::polygon_vs_ray},
    {nullptr, nullptr, nullptr, nullptr, &VC::not_implemented, &VC::not_implemented,
     &VC::first_bounds},
    {nullptr, nullptr, nullptr, nullptr, nullptr, &VC::not_implemented, &VC::height_map_vs_ray},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Empty until a VolumeCollision is constructed. It is shared by all instances, so constructing
// another one discards entries changed in the meantime.
VC::Entry VC::table[KINDS][KINDS] = {};

VolumeCollision::VolumeCollision() {
  for (int i = 0; i < KINDS; ++i) {
    for (int j = 0; j < KINDS; ++j) table[i][j] = initial_table[i][j];
  }
}

bool VolumeCollision::test(Volume& first, Volume& second, PickResult& result,
                           Vector3D* displacement) {
  const int32_t a = first.get_type();
  const int32_t b = second.get_type();
  // The kinds are used as array indices below, so an unknown kind has to be turned away first.
  if (a < 0 || a >= KINDS || b < 0 || b >= KINDS) return false;
  // A sphere (4) against a box (0) reads table[0][4] and is called with the box first, so handlers
  // can cast their arguments without checking the kinds again.
  const Entry entry = table[std::min(a, b)][std::max(a, b)];
  if (!entry) return false;
  if (a <= b) return (this->*entry)(first, second, result, displacement);
  return (this->*entry)(second, first, result, displacement);
}

// Reports no collision, so a caller can tell this case from a real miss only by the warning in the
// log.
bool VolumeCollision::not_implemented(Volume&, Volume&, PickResult&, Vector3D*) {
  log_message("Collision case not implemented\n", MODULE, Logger::WARNING, SOURCE, 50);
  return false;
}

// The second dispatch finds a box in place of the first volume, so a sphere against a ray
// continues in box_vs_ray. The answer is that of the bounding box, not of the exact shape.
bool VolumeCollision::first_bounds(Volume& first, Volume& second, PickResult& result,
                                   Vector3D* displacement) {
  bounds_.set_from_aabb(first.get_aabb());
  return test(bounds_, second, result, displacement);
}

// With a box first this continues in box_vs_box. With a polygon first, test swaps the pair and
// box_vs_polygon receives the bounds as its box.
bool VolumeCollision::second_bounds(Volume& first, Volume& second, PickResult& result,
                                    Vector3D* displacement) {
  bounds_.set_from_aabb(second.get_aabb());
  return test(first, bounds_, result, displacement);
}

// The two boxes are treated differently: the second keeps its flat faces as a polygon, the first
// is rounded to a cylinder. Swapping them can therefore change the answer.
bool VolumeCollision::box_vs_box(Volume& first, Volume& second, PickResult& result,
                                 Vector3D* displacement) {
  box_polygon_.set_from_box(static_cast<BoxVolume&>(second));
  return cylinder_of_box_vs(static_cast<BoxVolume&>(first), box_polygon_, result, displacement);
}

bool VolumeCollision::box_vs_polygon(Volume& first, Volume& second, PickResult& result,
                                     Vector3D* displacement) {
  return cylinder_of_box_vs(static_cast<BoxVolume&>(first), static_cast<PolygonVolume&>(second),
                            result, displacement);
}

bool VolumeCollision::cylinder_of_box_vs(BoxVolume& box, PolygonVolume& polygon, PickResult& result,
                                         Vector3D* displacement) {
  const AABB& bounds = box.get_aabb();
  const Vector3D size = bounds.get_size();
  // The wider horizontal side sets the radius: a box of size (2, 4, 6) becomes a cylinder of
  // radius 3 and half height 2. It bulges past the narrow sides, while corners can stick out of
  // it.
  const float radius = std::max(size.x, size.z) * 0.5f;
  const float half_height = size.y * 0.5f;
  const Vector3D centre = bounds.get_pos() + size * 0.5f;
  // Without a displacement the cylinder is swept by zero, and the result of the sweep is dropped.
  Vector3D moved = displacement ? *displacement : Vector3D();
  const bool hit = polygon_test(radius, half_height, centre, moved, polygon, result, nullptr, false,
                                false, false);
  if (displacement) *displacement = moved;
  return hit;
}

bool VolumeCollision::box_vs_ray(Volume& first, Volume& second, PickResult& result,
                                 Vector3D* displacement) {
  box_polygon_.set_from_box(static_cast<BoxVolume&>(first));
  return ray_vs(box_polygon_, second, result, displacement);
}

bool VolumeCollision::polygon_vs_ray(Volume& first, Volume& second, PickResult& result,
                                     Vector3D* displacement) {
  return ray_vs(static_cast<PolygonVolume&>(first), second, result, displacement);
}

bool VolumeCollision::ray_vs(PolygonVolume& polygon, Volume& volume, PickResult& result,
                             Vector3D* displacement) {
  // A ray is swept as a point, so with radius and half height 0 the polygon's planes stay where
  // they are.
  auto& ray = static_cast<RayVolume&>(volume);
  Vector3D moved = ray.get_end() - ray.get_origin();
  // Written first: a miss leaves the whole ray there.
  if (displacement) *displacement = moved;
  const bool hit = polygon_test(0.0f, 0.0f, ray.get_origin(), moved, polygon, result, nullptr,
                                false, false, false);
  if (hit && displacement) *displacement = moved;
  return hit;
}

// Each call works on the segment left by earlier calls, so a later entry plane replaces the hit
// only if it is crossed further along. Moving along +x from -4 to 4 against faces at x = 1 and x =
// 3, start ends just before 1 and end just before 3.
void VolumeCollision::clip(const Plane& plane, const Vector3D& direction, Vector3D& start,
                           Vector3D& end, bool& end_moved, PickResult& result) {
  // Recorded even when the segment does not cross it, because polygon_test afterwards checks its
  // points against the whole set.
  result.planes.push_back(plane);
  const Vector3D normal = plane.get_normal();
  Vector3D crossing;
  // The end is tested slightly further towards the back of the plane, so a movement that stops
  // right at a face can still count as reaching it.
  if (plane.intersect_segment(start, end - normal * PLANE_EPSILON, crossing) != Plane::HIT) return;
  // Moving along the normal means leaving the solid, which shortens the end. Otherwise the plane
  // is entered, and the start moves up to it and becomes the candidate hit point.
  if (direction.dot(normal) > 0.0f) {
    end = crossing - normal * PLANE_EPSILON;
    end_moved = true;
  } else {
    start = crossing + normal * PLANE_EPSILON;
    result.hit_point = start;
    result.hit_plane = plane_through(start, normal);
    entered_ = true;
  }
}

bool VolumeCollision::polygon_test(float radius, float half_height, const Vector3D& start_point,
                                   Vector3D& displacement, PolygonVolume& polygon,
                                   PickResult& result, Vector3D* slide, bool slide_option,
                                   bool own_planes, bool cap_planes) {
  // Only planes and hit_point start afresh; hit_planes and flags keep what earlier calls with the
  // same result added.
  result.planes.clear();
  result.hit_point = Vector3D();
  entered_ = false;
  Vector3D start = start_point;
  Vector3D end = start + displacement;
  // Clipping moves start and end, while the start-inside check, the slope handling and the final
  // displacement need the sweep as it was given.
  const Vector3D start0 = start;
  const Vector3D end0 = end;
  // The added epsilon avoids a division by zero for a sweep of no length. clip uses only the sign
  // of a dot product with it, so the slightly short length does not matter.
  const Vector3D direction = displacement * (1.0f / (displacement.length() + DIRECTION_EPSILON));
  bool end_moved = false;

  const std::vector<Vector3D>& vertices = polygon.get_vertices();
  const std::vector<uint16_t>& indices = polygon.get_indices();
  const std::vector<Vector3D>& normals = polygon.get_normals();
  const uint32_t stride = polygon.get_stride();
  const uint32_t faces = polygon.get_face_count();
  // Faces face away from the middle of a convex solid, whatever their winding.
  Vector3D middle;
  // The average of the vertices lies inside a convex solid, which makes it a reference for telling
  // outward from inward.
  for (const Vector3D& v : vertices) middle = middle + v;
  if (!vertices.empty()) middle = middle * (1.0f / static_cast<float>(vertices.size()));
  for (uint32_t f = 0; f < faces && stride >= 3; ++f) {
    const size_t base = size_t{f} * stride;
    // An index list that ends early stops the loop, whereas a face with a bad vertex index is
    // skipped alone and adds no plane.
    if (base + 2 >= indices.size()) break;
    const uint16_t i0 = indices[base], i1 = indices[base + 1], i2 = indices[base + 2];
    if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
    const Vector3D& v = vertices[i0];
    Vector3D normal;
    if (f < normals.size()) {
      normal = normals[f];
    } else {
      normal.set_as_normal_of(v, vertices[i1], vertices[i2]);
    }
    // In a cube from 0 to 2 the middle is (1, 1, 1). A face at x = 0 with normal (1, 0, 0) gives
    // -1 here and is turned to (-1, 0, 0).
    if (normal.dot(v - middle) < 0.0f) normal = -normal;
    clip(plane_through(v + cylinder_offset(normal, radius, half_height), normal), direction, start,
         end, end_moved, result);
  }
  if (own_planes) {
    // These normals are used as they come, without the turn away from the middle, so they must
    // already point outwards. Extra planes can only make the tested solid smaller.
    for (const Plane& own : polygon.get_planes()) {
      clip(own.translated(cylinder_offset(own.get_normal(), radius, half_height)), direction, start,
           end, end_moved, result);
    }
  }
  if (cap_planes) {
    for (int face : {AABB::UP, AABB::DOWN}) {
      const Plane cap = polygon.get_aabb().get_surrounding_plane(face);
      clip(cap.translated(cylinder_offset(cap.get_normal(), radius, half_height)), direction, start,
           end, end_moved, result);
    }
  }

  // If the segment leaves the solid, its end lies on the border, so the middle of the clipped part
  // is the clearer point to test. In the example at clip that is about x = 2.
  const Vector3D probe = end_moved ? (start + end) * 0.5f : end;
  bool hit = !result.planes.empty();
  bool start_inside = !result.planes.empty();
  // The probe must not be in front of a single plane; lying on one still counts as inside.
  for (const Plane& plane : result.planes) {
    if (plane.classify_point(probe) == Plane::FRONT) hit = false;
    if (!plane.is_point_behind_or_on(start0)) start_inside = false;
  }
  // The flag is set whether or not this counts as a hit. With the option byte set, the hit allows
  // no movement at all and adds nothing to hit_planes.
  if (start_inside) {
    result.flags |= PickResult::START_INSIDE;
    if (result.options && result.options[START_INSIDE_OPTION]) {
      displacement = Vector3D();
      return true;
    }
    return false;
  }
  // A hit needs an entry point: a segment that only leaves is no hit.
  if (!hit || !entered_) return false;

  const Vector3D normal = result.hit_plane.get_normal();
  // Rounding can take normal.y just past 1, where acos gives NaN, hence the clamp. A normal.y of
  // 0.8 is about 0.64 radians and walkable; 0.6 is about 0.93 and too steep.
  const float slope = std::acos(std::clamp(normal.y, -1.0f, 1.0f));
  Vector3D crossing;
  if (slope <= SLOPE_LIMIT) {
    // The hit plane runs through the hit point, slightly in front of the face. If the original
    // sweep does not cross it, the mover practically began at the face and is placed just off its
    // start.
    if (result.hit_plane.intersect_segment(start0, end0, crossing) != Plane::HIT) {
      result.hit_point = start0 + normal * PLANE_EPSILON;
    } else if (slide_option && slide) {
      result.hit_point = crossing + normal * PLANE_EPSILON;
    }
  } else if (slide_option && slide) {
    result.hit_point.y += PLANE_EPSILON;
    // Finds the point of the slope straight above or below the intended end; the slide leads there
    // from the hit point. A vertical wall has no such point and gives no slide.
    if (result.hit_plane.intersect_line(end0, Vector3D(0.0f, 1.0f, 0.0f), crossing) == Plane::HIT) {
      *slide = crossing - result.hit_point;
    } else {
      *slide = Vector3D();
    }
  }
  result.hit_planes.push_back(result.hit_plane);
  // The hit point is where the cylinder's centre stops, not where its surface touches, so the
  // difference is the movement that is left.
  displacement = result.hit_point - start0;
  return true;
}

// Limits the ray to the grid's rectangle, then visits cells in ray order and tests the two
// triangles of each. The first cell with a hit therefore holds the nearest one, and the walk can
// stop there.
bool VolumeCollision::height_map_vs_ray(Volume& first, Volume& second, PickResult& result,
                                        Vector3D* displacement) {
  auto& map = static_cast<HeightMapVolume&>(first);
  auto& ray = static_cast<RayVolume&>(second);
  const Vector3D origin = ray.get_origin();
  const Vector3D span = ray.get_end() - origin;
  if (displacement) *displacement = span;
  const int32_t width = map.get_width();
  const int32_t depth = map.get_depth();
  const float cell = map.get_cell_size();
  const Vector3D base = map.get_position();
  // One cell needs two heights each way. The negated comparison also rejects a NaN cell size.
  if (width < 2 || depth < 2 || !(cell > 0.0f)) return false;

  // The part of the ray over the grid, as fractions of its length.
  float t0 = 0.0f, t1 = 1.0f;
  const float lo[2] = {base.x, base.z};
  const float hi[2] = {base.x + (width - 1) * cell, base.z + (depth - 1) * cell};
  const float o[2] = {origin.x, origin.z};
  const float s[2] = {span.x, span.z};
  for (int axis = 0; axis < 2; ++axis) {
    // A ray that does not move along this axis has no crossing fractions; it is either between the
    // borders all the way or never.
    if (s[axis] == 0.0f) {
      if (o[axis] < lo[axis] || o[axis] > hi[axis]) return false;
      continue;
    }
    // For a grid from x = 0 to 10, an origin at -5 and a span of 20, a is 0.25 and b is 0.75. A
    // negative span gives them in reverse order, hence the swap.
    float a = (lo[axis] - o[axis]) / s[axis];
    float b = (hi[axis] - o[axis]) / s[axis];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  if (!(t0 <= t1)) return false;

  // Cells in the order the ray crosses them.
  const Vector3D entry = origin + span * t0;
  // A ray entering exactly on the far edge would index one cell too many: with 11 columns of size
  // 1, x = 10 gives 10 and is clamped to the last cell, 9.
  int32_t i = std::clamp(static_cast<int32_t>(std::floor((entry.x - base.x) / cell)), 0, width - 2);
  int32_t j = std::clamp(static_cast<int32_t>(std::floor((entry.z - base.z) / cell)), 0, depth - 2);
  const int step_i = span.x > 0.0f ? 1 : -1;
  const int step_j = span.z > 0.0f ? 1 : -1;
  const float inf = std::numeric_limits<float>::infinity();
  // Gives the fraction of the whole ray at which it leaves the current cell on one axis,
  // comparable with t1. In the example above, the first cell is left at (1 + 5) / 20 = 0.3 and
  // delta_i is 0.05. An axis without movement gives infinity and is never stepped.
  auto next_boundary = [&](float o_axis, float s_axis, int32_t index, int step, float b) {
    if (s_axis == 0.0f) return inf;
    const float edge = b + static_cast<float>(step > 0 ? index + 1 : index) * cell;
    return (edge - o_axis) / s_axis;
  };
  float next_i = next_boundary(origin.x, span.x, i, step_i, base.x);
  float next_j = next_boundary(origin.z, span.z, j, step_j, base.z);
  const float delta_i = span.x != 0.0f ? cell / std::fabs(span.x) : inf;
  const float delta_j = span.z != 0.0f ? cell / std::fabs(span.z) : inf;

  // More steps than a walk across the grid can need, so the loop ends whatever rounding does. The
  // 64-bit sum cannot overflow.
  const int64_t limit = int64_t{width} + depth + 4;
  for (int64_t visited = 0; visited < limit; ++visited) {
    auto corner = [&](int32_t x, int32_t z) {
      return Vector3D(base.x + x * cell, base.y + map.get_height_at(x, z), base.z + z * cell);
    };
    const Vector3D c00 = corner(i, j), c10 = corner(i + 1, j), c01 = corner(i, j + 1),
                   c11 = corner(i + 1, j + 1);
    // Both triangles share the diagonal from c00 to c11. The first covers the half where w is at
    // most u, the second the other half.
    const Vector3D triangles[2][3] = {{c00, c11, c10}, {c00, c01, c11}};
    float best = inf;
    for (const auto& t : triangles) {
      Plane plane(t[0], t[1], t[2]);
      // Turned upwards so that the reported plane does not depend on the corner order or on the
      // side the ray comes from.
      if (plane.ny < 0.0f) plane = Plane(-plane.nx, -plane.ny, -plane.nz, -plane.d);
      Vector3D crossing;
      // The whole ray is tested, so a crossing may lie over another cell; the footprint check
      // below drops those.
      if (plane.intersect_segment(origin, origin + span, crossing) != Plane::HIT) continue;
      // Inside the triangle's footprint (cell-local coordinates).
      const float u = (crossing.x - c00.x) / cell;
      const float w = (crossing.z - c00.z) / cell;
      // A small overlap, so that a ray through a shared edge or the diagonal is not missed by both
      // neighbours.
      const float tolerance = 1e-4f;
      if (u < -tolerance || u > 1 + tolerance || w < -tolerance || w > 1 + tolerance) continue;
      // Compares addresses, which works only because the loop takes t by reference.
      const bool first_half = &t == &triangles[0];
      if (first_half ? w > u + tolerance : w < u - tolerance) continue;
      const float along = (crossing - origin).length();
      if (along < best) {
        best = along;
        result.hit_point = crossing;
        result.hit_plane = plane;
      }
    }
    if (best < inf) {
      result.hit_planes.push_back(result.hit_plane);
      if (displacement) *displacement = result.hit_point - origin;
      return true;
    }
    // The next border lies beyond the part of the ray over the grid. A vertical ray has infinity
    // on both axes and stops after its single cell.
    if (std::min(next_i, next_j) > t1) break;
    if (next_i < next_j) {
      i += step_i;
      next_i += delta_i;
    } else {
      j += step_j;
      next_j += delta_j;
    }
    if (i < 0 || i > width - 2 || j < 0 || j > depth - 2) break;
  }
  return false;
}

}  // namespace Scene
