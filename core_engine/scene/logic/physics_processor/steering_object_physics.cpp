#include "core_engine/scene/logic/physics_processor/steering_object_physics.h"

#include <cmath>

#include "core_engine/math/matrix4d.h"
#include "core_engine/scene/logic/physics_processor/object_physics_constants.h"

namespace Scene {

void SteeringObjectPhysics::process(float dt) {
  orientation = std::fmod(orientation + rotation_force * dt, ObjectPhysics::FULL_TURN);
  const float forward = dt * ground_force_factor;
  // The heading a node reads back, atan2 (x, z), is the orientation.
  Matrix4D turn = IDENTITY;
  turn.rotate_y(orientation);
  const Vector3D step = turn.transform_normal(Vector3D(0.0f, 0.0f, forward));
  direction_vector = Vector2D(step.x, step.z);
}

}  // namespace Scene
