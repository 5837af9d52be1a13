#pragma once

#include <cstdint>

#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"

class DynamicDataStruct;

namespace Effect {

// The emitter shape of a particle effect: where, relative to the particle's
// origin, each particle is born. Shapes hang on the effect's reference
// point, which the effect sets when it starts.
class ParticleSource : public IManagedObject {
 public:
  enum Type : int32_t { POINT = 1, SPHERE = 2, CYLINDER = 3, BONE = 4, BOX = 5 };

  explicit ParticleSource(int32_t shape_type) : type(shape_type) {}
  ~ParticleSource() override;

  // Reads the shape's keys; a shape may add the keys it defaults.
  virtual bool init(DynamicDataStruct& description);
  // Whether the origin is the reference point's attachment position (true)
  // or its plain position (false).
  virtual bool uses_attachment_position() const;
  // A birth offset.
  virtual Vector3D generate() = 0;
  virtual CountedPtr<ParticleSource> clone_source() const = 0;

  // The shape for a "source_type": every unknown value makes a sphere.
  static CountedPtr<ParticleSource> create(int32_t shape_type);

  int32_t get_type() const { return type; }
  void set_reference_point(const CSPReferencePoint& point) { reference_point = point; }
  const CSPReferencePoint& get_reference_point() const { return reference_point; }

  int32_t type;
  float radius = 0.0f;

 protected:
  ParticleSource(const ParticleSource&) = default;

  CSPReferencePoint reference_point;
};

using CSPParticleSource = CountedPtr<ParticleSource>;

}  // namespace Effect
