/*
 * Turns a description's box values into a rotation matrix and then random numbers into birth
 * offsets inside that box. init has to run before generate, because generate applies the matrix
 * that init builds.
 */
#include "game_engine/fx_system/particle_system/box_source.h"

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/fx_system/particle_system/particle_random.h"

namespace Effect {

namespace {

float read(const DynamicDataStruct& d, const char* key) {
  const DynamicDataStruct::Var* v = d.lookup(key);
  return v ? v->to_float() : 0.0f;
}

}  // namespace

bool BoxSource::init(DynamicDataStruct& description) {
  size = {read(description, "source_size_x"), read(description, "source_size_y"),
          read(description, "source_size_z")};
  offset = {read(description, "source_offset_x"), read(description, "source_offset_y"),
            read(description, "source_offset_z")};
  rotation = {read(description, "source_rotation_x"), read(description, "source_rotation_y"),
              read(description, "source_rotation_z")};
  Matrix4D x, y, z;
  // The rotation loaders get radians: a described 90 goes in as 90 * 0.017453292, about 1.5708.
  x.load_rotate_x(rotation.x * kAngleFactor);
  y.load_rotate_y(rotation.y * kAngleFactor);
  z.load_rotate_z(rotation.z * kAngleFactor);
  rotation_matrix = z * y * x;
  return true;
}

Vector3D BoxSource::generate() {
  const float sx = signed_random();
  const float sy = signed_random();
  const float sz = signed_random();
  // The offset is added before the turn, so the box's centre swings around the origin too. With sx
  // 0.5, size.x 2 and offset.x 3, x is 4 before the turn.
  Vector3D point = rotation_matrix.transform(
      Vector3D(sx * size.x + offset.x, sy * size.y + offset.y, sz * size.z + offset.z));
  if (reference_point) reference_point->get_transform(0).transform_no_translation(point);
  return point;
}

CountedPtr<ParticleSource> BoxSource::clone_source() const {
  return CountedPtr<ParticleSource>::adopt(new BoxSource(*this));
}

}  // namespace Effect
