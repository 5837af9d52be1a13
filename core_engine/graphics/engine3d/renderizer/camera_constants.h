#pragma once

#include "core_engine/math/matrix4d.h"

// The constants that turn a projection matrix back into what the Matrix4D
// projection setters were given. They undo FOV_FACTOR_A (the 2 of
// 2 * atan), FOV_FACTOR_B and ORTHO_SCALE.
inline constexpr float CAMERA_K1 = 1.0f;
inline constexpr float CAMERA_K2 = 1.0f / FOV_FACTOR_B;
// Applied to |m22| of a perspective projection: far = |m32| / (|m22| + k3).
inline constexpr float CAMERA_K3 = -1.0f;
inline constexpr float CAMERA_K4 = ORTHO_SCALE;

// Camera flag bits: the projection setters set PROJECTION_SET, every matrix
// update sets MATRICES_UPDATED.
inline constexpr unsigned CAMERA_FLAG_PROJECTION_SET = 0x08;
inline constexpr unsigned CAMERA_FLAG_MATRICES_UPDATED = 0x17;
