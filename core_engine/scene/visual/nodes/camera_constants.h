#pragma once

#include "core_engine/math/vector3d.h"

namespace Scene {

// Camera tracks count seconds, the animation clock milliseconds.
inline constexpr float CAMERA_TRACK_TIME_UNIT = 1000.0f;
// A track's angle is a horizontal field of view at 4:3; the projection
// keeps a vertical one. Degrees to half an angle in radians, the ratio,
// and radians back to degrees.
inline constexpr double CAMERA_HALF_ANGLE_RADIANS = 3.14159265358979323846 / 360.0;
inline constexpr double CAMERA_FOV_RATIO = 4.0 / 3.0;
inline constexpr double CAMERA_RADIANS_TO_DEGREES = 180.0 / 3.14159265358979323846;
inline constexpr float CAMERA_DEFAULT_NEAR_PLANE = 1.0f;
inline constexpr Vector3D CAMERA_UP(0.0f, 1.0f, 0.0f);
// The eye answered when there is no track.
inline constexpr Vector3D CAMERA_DEFAULT_POSITION(0.0f, 0.0f, 0.0f);

}  // namespace Scene
