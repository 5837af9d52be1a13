#pragma once

#include "core_engine/math/matrix4d.h"
#include "game_engine/fx_system/particle_system/particle_source.h"

namespace Effect {

// Births in a ring between the minimum radius and the radius, spread over
// the height, in the cylinder's own rotation (radians about y, x and z).
class CylinderSource : public ParticleSource {
 public:
  CylinderSource() : ParticleSource(CYLINDER) { radius = 0.1f; }
  bool init(DynamicDataStruct& description) override;
  Vector3D generate() override;
  CountedPtr<ParticleSource> clone_source() const override;

  float min_radius = 0.0f;
  float height = 0.0f;
  Vector3D rotation;
  Matrix4D rotation_matrix;
};

}  // namespace Effect
