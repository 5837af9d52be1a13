#pragma once

#include "core_engine/graphics/engine3d/types/float4.h"
#include "core_engine/math/vector3d.h"

inline constexpr float LIGHT_DEFAULT_SPOT_ANGLE = 45.0f;
inline constexpr float LIGHT_DEFAULT_RANGE_START = 0.0f;
inline constexpr float LIGHT_DEFAULT_RANGE_END = 10.0f;
inline constexpr float LIGHT_DEFAULT_FLICKERING_SPEED = 0.1f;
// The random flickering offset lies in [0, this).
inline constexpr float LIGHT_FLICKERING_OFFSET_SCALE = 1.0f;

inline const Vector3D LIGHT_DEFAULT_SPOT_DIRECTION{0.0f, -1.0f, 0.0f};
// The local normals of the six clipping planes: +x, -x, +y, -y, +z, -z.
inline const Vector3D LIGHT_DEFAULT_PLANE_NORMALS[6] = {{1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f},
                                                        {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
                                                        {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}};

// The colours Light::reset gives: ambient, diffuse, specular.
inline const Float4 LIGHT_RESET_FIRST_COLOR{0.0f, 0.0f, 0.0f, 1.0f};
inline const Float4 LIGHT_RESET_SECOND_COLOR{1.0f, 1.0f, 1.0f, 1.0f};
inline const Float4 LIGHT_RESET_THIRD_COLOR{1.0f, 1.0f, 1.0f, 1.0f};

// get_spot_angle: the stored full cone angle in degrees times these two
// gives the renderer's half angle in radians.
inline constexpr float LIGHT_SPOT_ANGLE_FACTOR_A = 0.5f;
inline constexpr float LIGHT_SPOT_ANGLE_FACTOR_B = 3.14159265358979323846f / 180.0f;

// The version of the "light_data" blob the writer writes; readers take 1 to it.
inline constexpr unsigned LIGHT_DATA_VERSION = 3;
// The writer's buffer grows in steps of this many bytes.
inline constexpr unsigned LIGHT_DATA_GROWTH = 4096;
