#pragma once

#include "core_engine/math/matrix4d.h"
#include "game_engine/fx_system/particle_system/particle_source.h"

namespace Effect {

// Births in a box of half sizes `size` around `offset`, turned by the box's
// angles (degrees about x, then y, then z) and then by the reference
// point's rotation.
class BoxSource : public ParticleSource {
 public:
  static constexpr float kAngleFactor = 0.017453292f;

  BoxSource() : ParticleSource(BOX) {}
  bool init(DynamicDataStruct& description) override;
  Vector3D generate() override;
  CountedPtr<ParticleSource> clone_source() const override;

  Vector3D size;
  Vector3D offset;
  Vector3D rotation;
  Matrix4D rotation_matrix;
};

}  // namespace Effect
