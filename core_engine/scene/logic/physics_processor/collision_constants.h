#pragma once

#include <cstdint>

namespace Scene {

// Factor on a box's height when its shape is built: bodies that slide down
// slopes stand a little lower so their base rounds off steps.
inline constexpr float BOX_HEIGHT_FACTOR = 1.0f;
inline constexpr float BOX_HEIGHT_FACTOR_SLIDE_DOWN = 0.9f;
// The movement controller's sweep margin; box shapes float this far above
// their node's feet so the controller's sweeps start clear of the ground.
inline constexpr float CONTROLLER_SWEEP_MARGIN = 0.26f;
// Height of a moving body's collision object above its node's position.
inline constexpr float BODY_VERTICAL_AMOUNT = 1.0f;
// Radius of the probe's default sphere and of the contact-test ghost.
inline constexpr float PROBE_RADIUS = 0.5f;
// At most this many moving bodies hear of a collision volume that goes away.
inline constexpr unsigned NEARBY_BODY_LIMIT = 1024;

// A plain step of a node on ground is skipped after a frame longer than
// this (seconds) when both horizontal components are below the threshold.
inline constexpr double PLAIN_STEP_TIME_LIMIT = 0.1;
inline constexpr float PLAIN_STEP_THRESHOLD = 1e-3f;
// Longest gravity step of a node chosen by its object id and shape.
inline constexpr float MAX_MOVE_LENGTH = 2.0f;
// Volume nodes an overlap test looks at.
inline constexpr unsigned OVERLAP_RESULT_LIMIT = 20000;
// Collision type that never counts.
inline constexpr int32_t COLLISION_TYPE_NEVER = 17;

}  // namespace Scene
