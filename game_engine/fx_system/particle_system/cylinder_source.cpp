/*
 * Picks birth offsets in a ring around the y axis and tilts them by a matrix that init builds from
 * the description, so init comes before generate.
 */
#include "game_engine/fx_system/particle_system/cylinder_source.h"

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/fx_system/particle_system/particle_random.h"

namespace Effect {

namespace {

// A missing key leaves the field as it was, so the radius keeps the constructor's 0.1.
void read(const DynamicDataStruct& d, const char* key, float& field) {
  if (const DynamicDataStruct::Var* v = d.lookup(key)) field = v->to_float();
}

}  // namespace

bool CylinderSource::init(DynamicDataStruct& description) {
  read(description, "source_radius", radius);
  read(description, "source_min_radius", min_radius);
  read(description, "source_height", height);
  read(description, "source_rotation_x", rotation.x);
  read(description, "source_rotation_y", rotation.y);
  read(description, "source_rotation_z", rotation.z);
  Matrix4D x, y, z;
  x.load_rotate_x(rotation.x);
  y.load_rotate_y(rotation.y);
  z.load_rotate_z(rotation.z);
  // Yaw first, then pitch, then roll.
  rotation_matrix = z * x * y;
  return true;
}

Vector3D CylinderSource::generate() {
  const float x = signed_random();
  const Vector3D direction = Vector3D(x, 0.0f, signed_random()).normalized();
  // The distance is linear between the two radii, so births are denser towards the inner edge.
  // With radii 1 and 3, a draw of 0.5 gives 2.
  const float distance = min_radius + unit_random() * (radius - min_radius);
  const Vector3D point(direction.x * distance, signed_random() * height, direction.z * distance);
  return rotation_matrix.transform(point);
}

CountedPtr<ParticleSource> CylinderSource::clone_source() const {
  return CountedPtr<ParticleSource>::adopt(new CylinderSource(*this));
}

}  // namespace Effect
