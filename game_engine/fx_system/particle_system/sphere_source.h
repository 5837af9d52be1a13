#pragma once

#include "game_engine/fx_system/particle_system/particle_source.h"

namespace Effect {

// Births in a shell between the minimum radius and the radius, in random
// directions. Without "source_radius" the description gains it as 0, and
// every particle starts at the origin.
class SphereSource : public ParticleSource {
 public:
  SphereSource() : ParticleSource(SPHERE) {}
  bool init(DynamicDataStruct& description) override;
  Vector3D generate() override;
  CountedPtr<ParticleSource> clone_source() const override;

  float min_radius = 0.0f;
};

}  // namespace Effect
