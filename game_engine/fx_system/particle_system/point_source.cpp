/*
 * Gives each birth a small offset that is never negative on any axis and depends on no
 * description.
 */
#include "game_engine/fx_system/particle_system/point_source.h"

#include "game_engine/fx_system/particle_system/particle_random.h"

namespace Effect {

namespace {

// The same half size as the particle step's bounds.
constexpr float kHalf = 0.5f;

// One draw feeds both terms, so the result is half of u: 0.8 gives 0.4.
float near_zero() {
  const float u = unit_random();
  return u - u * kHalf;
}

}  // namespace

bool PointSource::init(DynamicDataStruct&) {
  return false;
}

Vector3D PointSource::generate() {
  const float x = near_zero();
  const float y = near_zero();
  return {x, y, near_zero()};
}

CountedPtr<ParticleSource> PointSource::clone_source() const {
  return CountedPtr<ParticleSource>::adopt(new PointSource(*this));
}

}  // namespace Effect
