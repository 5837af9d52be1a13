#pragma once

#include "game_engine/fx_system/particle_system/particle_source.h"

namespace Effect {

// Births at the bones of the reference point's skinned mesh: a random
// bone's current model position turned by the node's world rotation. The
// origin is the point's plain position. Without a skeleton, at the origin.
class BoneSource : public ParticleSource {
 public:
  BoneSource() : ParticleSource(BONE) {}
  bool uses_attachment_position() const override { return false; }
  Vector3D generate() override;
  CountedPtr<ParticleSource> clone_source() const override;
};

}  // namespace Effect
