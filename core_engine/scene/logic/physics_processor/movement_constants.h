#pragma once

#include "core_engine/math/vector3d.h"
#include "core_engine/scene/logic/physics_processor/collision_constants.h"

// Fixed values of the movement controller.
namespace Scene::Movement {

// The height a body climbs; also the ground snap of a gravity step and the
// lift fraction of a step, and the value that halves box extents when box
// shapes are built.
inline constexpr float STEP_HEIGHT = 0.5f;
inline constexpr float GROUND_SNAP = STEP_HEIGHT;
inline constexpr float LIFT_FRACTION = STEP_HEIGHT;
// Walkable ground: the least vertical part of a hit normal (about 45°).
inline constexpr float MAX_SLOPE = 0.7f;
// Distance added to every sweep and held from a hit.
inline constexpr float SWEEP_MARGIN = CONTROLLER_SWEEP_MARGIN;
// A sweep stops when less than this remains.
inline constexpr float MIN_SWEEP_DISTANCE = 0.001f;
// The downward phase's own minimum.
inline constexpr float DOWN_MIN_SWEEP_DISTANCE = 0.0001f;
// Below this nothing is swept, whatever the caller asks.
inline constexpr float GLOBAL_MIN_SWEEP_DISTANCE = 1e-6f;
// Added to the shape's collision margin during a sweep; also the
// penetration the sweep allows.
inline constexpr float MARGIN_ENLARGEMENT = 0.02f;
// Hit normals flatter than this take no part in the slope check.
inline constexpr float SLOPE_FLOOR = 0.05f;
// The slope slide sweeps |d.y| times this factor; a slide shorter than the
// usual minimum uses its length over the divisor as its minimum.
inline constexpr float SLIDE_FACTOR = 1.0f;
inline constexpr float SLIDE_DIVISOR = 10.0f;
// Component-wise factor of the slide vector that sets a sweep's new target.
inline constexpr Vector3D TARGET_FACTOR{1.0f, 1.0f, 1.0f};
// Hits per phase.
inline constexpr int MAX_PHASE_HITS = 10;

}  // namespace Scene::Movement
