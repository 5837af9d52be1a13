/*
 * Turns a shape number into a new emitter shape and supplies what shapes inherit: an init that
 * reads nothing and succeeds, and an origin at the attachment position.
 */
#include "game_engine/fx_system/particle_system/particle_source.h"

#include "game_engine/fx_system/particle_system/bone_source.h"
#include "game_engine/fx_system/particle_system/box_source.h"
#include "game_engine/fx_system/particle_system/cylinder_source.h"
#include "game_engine/fx_system/particle_system/point_source.h"
#include "game_engine/fx_system/particle_system/sphere_source.h"

namespace Effect {

ParticleSource::~ParticleSource() = default;

bool ParticleSource::init(DynamicDataStruct&) {
  return true;
}

bool ParticleSource::uses_attachment_position() const {
  return true;
}

// The result holds only its constructor's defaults; init has to follow to read the description's
// keys. A 2 has no case of its own and reaches the sphere through default, just as 0 or 9 would.
CountedPtr<ParticleSource> ParticleSource::create(int32_t shape_type) {
  switch (shape_type) {
    case POINT:
      return CountedPtr<ParticleSource>::adopt(new PointSource());
    case CYLINDER:
      return CountedPtr<ParticleSource>::adopt(new CylinderSource());
    case BONE:
      return CountedPtr<ParticleSource>::adopt(new BoneSource());
    case BOX:
      return CountedPtr<ParticleSource>::adopt(new BoxSource());
    default:
      return CountedPtr<ParticleSource>::adopt(new SphereSource());
  }
}

}  // namespace Effect
