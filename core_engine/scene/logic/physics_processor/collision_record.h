#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/aabb.h"

namespace Scene {

class Node;

// What a move or a ray met.
struct CollisionRecord {
  enum HitKind : int32_t { NONE = 0, TERRAIN = 1, STATIC_NODE = 2, MOVABLE_NODE = 4 };
  // Status after an overlap test that met a volume with empty bounds.
  static constexpr int32_t EMPTY_BOUNDS = 2;

  // The union of the hit volume nodes' boxes; an empty box without any.
  AABB get_hit_bounds() const;
  // The same over the hit volume nodes of that type.
  AABB get_hit_bounds_of_type(int32_t type) const;

  int32_t hit_kind = NONE;
  int32_t status = 0;
  Vector3D start;
  Vector3D requested;
  Vector3D achieved;
  Vector3D contact_point;
  Vector3D contact_normal;
  std::vector<Node*> hit_nodes;
};

}  // namespace Scene
