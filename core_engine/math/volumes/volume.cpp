/*
 * Implements the lazy box cache and the point handling shared by the volume kinds. A getter
 * rebuilds its box only if the flag is set, so whatever alters points must set both flags.
 */
#include "core_engine/math/volumes/volume.h"

#include <algorithm>

// The argument is not stored; the kind comes from the virtual get_type().
Volume::Volume(int32_t) {}

const AABB& Volume::get_aabb() {
  if (aabb_dirty) {
    // Cleared first: an update that cannot finish sets it again.
    aabb_dirty = false;
    update_aabb();
  }
  return aabb;
}

const AABB& Volume::get_second_aabb() {
  if (second_aabb_dirty) {
    second_aabb_dirty = false;
    update_second_aabb();
  }
  return second_aabb;
}

void Volume::transform_into(Volume& target, const Matrix4D& m) const {
  if (target.get_type() != get_type()) return;
  // Two volumes of one kind may differ in point count; points of the target beyond n keep their
  // values.
  const uint32_t n = std::min(get_num_points(), target.get_num_points());
  const Vector3D* src = get_points();
  Vector3D* dst = target.get_points();
  for (uint32_t i = 0; i < n; ++i) dst[i] = m.transform(src[i]);
  target.set_dirty();
}

void Volume::transform(const Matrix4D& m) {
  Vector3D* p = get_points();
  const uint32_t n = get_num_points();
  for (uint32_t i = 0; i < n; ++i) m.transform(p[i]);
  set_dirty();
}

void Volume::copy_base_to(Volume& target) const {
  target.aabb = aabb;
  target.second_aabb = second_aabb;
  // Flags travel with the boxes, so a clone neither trusts a stale box nor rebuilds a current one.
  target.aabb_dirty = aabb_dirty;
  target.second_aabb_dirty = second_aabb_dirty;
  const uint32_t n = std::min(get_num_points(), target.get_num_points());
  std::copy(get_points(), get_points() + n, target.get_points());
}
