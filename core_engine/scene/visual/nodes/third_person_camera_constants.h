#pragma once

#include <cstdint>

#include "core_engine/math/vector3d.h"

namespace Scene {

// Values the third-person camera picks for itself. Angles are radians,
// distances world units.
inline constexpr float THIRD_PERSON_PITCH_MIN = -1.2f;
inline constexpr float THIRD_PERSON_PITCH_MAX = 1.4f;
inline constexpr float THIRD_PERSON_ZOOM_MIN = 1.0f;
inline constexpr float THIRD_PERSON_ZOOM_MAX = 30.0f;
inline constexpr float THIRD_PERSON_START_DISTANCE = 5.25f;
// Share of the gap between distance and zoom closed per update.
inline constexpr float THIRD_PERSON_DISTANCE_SMOOTHING = 0.2f;
// Kept share of the yaw delta per update while swinging back.
inline constexpr float THIRD_PERSON_AUTO_RETURN_FACTOR = 0.9f;
// Below this distance the head is looked at, when asked for.
inline constexpr float THIRD_PERSON_HEAD_LOOK_DISTANCE = 2.0f;
// Share of the target's height the look offsets use.
inline constexpr float THIRD_PERSON_LOOK_OFFSET_FRACTION = 0.5f;
inline constexpr float THIRD_PERSON_RIG_MESH_SCALE = 0.1f;
inline constexpr float THIRD_PERSON_SPHERE_RADIUS = 0.25f;
// Keeps the horizontal direction finite when looking straight down.
inline constexpr float THIRD_PERSON_HORIZONTAL_EPSILON = 1e-5f;
inline constexpr Vector3D THIRD_PERSON_UP(0.0f, 1.0f, 0.0f);
inline constexpr float THIRD_PERSON_DEGREES_TO_RADIANS = 3.14159265358979323846f / 180.0f;
// The rig's collision volume: its type and the types it meets (1 to 3).
inline constexpr uint8_t THIRD_PERSON_COLLISION_TYPE = 4;
inline constexpr uint32_t THIRD_PERSON_COLLISION_GROUP_BITS = 0x8000 | 0x10000 | 0x20000;

}  // namespace Scene
