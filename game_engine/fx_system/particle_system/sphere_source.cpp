/*
 * Reads two radii from the description and turns four random draws into an offset: three make the
 * direction, one the distance along it.
 */
#include "game_engine/fx_system/particle_system/sphere_source.h"

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/fx_system/particle_system/particle_random.h"

namespace Effect {

bool SphereSource::init(DynamicDataStruct& description) {
  const DynamicDataStruct::Var* min = description.lookup("source_min_radius");
  min_radius = min ? min->to_float() : 0.0f;
  // The default goes into the caller's description, so the lookup below has an entry to read.
  if (!description.lookup("source_radius")) description.set_float_var("source_radius", 0.0f);
  radius = description.lookup("source_radius")->to_float();
  return true;
}

Vector3D SphereSource::generate() {
  const float x = signed_random();
  const float y = signed_random();
  const Vector3D direction = Vector3D(x, y, signed_random()).normalized();
  // Linear between the radii: with 2 and 6, a draw of 0.25 gives a distance of 3.
  return direction * (min_radius + unit_random() * (radius - min_radius));
}

CountedPtr<ParticleSource> SphereSource::clone_source() const {
  return CountedPtr<ParticleSource>::adopt(new SphereSource(*this));
}

}  // namespace Effect
