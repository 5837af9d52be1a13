#pragma once

#include "game_engine/fx_system/particle_system/particle_source.h"

namespace Effect {

// Births near the origin: each axis u - u * kHalf, in [0, 0.5].
class PointSource : public ParticleSource {
 public:
  PointSource() : ParticleSource(POINT) {}
  // Reads nothing and answers false, which the effect ignores.
  bool init(DynamicDataStruct& description) override;
  Vector3D generate() override;
  CountedPtr<ParticleSource> clone_source() const override;
};

}  // namespace Effect
