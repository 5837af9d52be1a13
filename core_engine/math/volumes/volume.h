#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/aabb.h"

// A shape attached to things: box, vertical cylinder, frustum, polygon mesh,
// sphere, height map or ray. Caches its bounding box and a box that still
// bounds it when turned about the vertical axis, both refreshed lazily.
class Volume {
 public:
  // Type codes, also the indices of the intersection table.
  enum Type : int32_t {
    BOX = 0,
    CYLINDER = 1,
    FRUSTUM = 2,
    POLYGON = 3,
    SPHERE = 4,
    HEIGHT_MAP = 5,
    RAY = 6,
    TYPE_COUNT = 7
  };

  explicit Volume(int32_t type);
  virtual ~Volume() = default;
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  virtual void update_second_aabb() = 0;
  virtual void update_aabb() = 0;
  virtual Vector3D* get_points() = 0;
  virtual const Vector3D* get_points() const = 0;
  virtual uint32_t get_num_points() const = 0;
  // Same kind, geometry, boxes and flags.
  virtual std::unique_ptr<Volume> clone() const = 0;
  // Writes this volume's points, transformed, into target (of the same kind;
  // another kind is left alone) and marks its boxes dirty.
  virtual void transform_into(Volume& target, const Matrix4D& m) const;
  virtual void transform(const Matrix4D& m);
  virtual int32_t get_type() const = 0;

  const AABB& get_aabb();
  const AABB& get_second_aabb();
  bool is_aabb_dirty() const { return aabb_dirty; }
  bool is_second_aabb_dirty() const { return second_aabb_dirty; }
  void set_dirty() { aabb_dirty = second_aabb_dirty = true; }

 protected:
  // Boxes, flags and points into a clone of the same kind.
  void copy_base_to(Volume& target) const;

  bool aabb_dirty = true;
  bool second_aabb_dirty = true;
  AABB aabb;
  AABB second_aabb;
};
