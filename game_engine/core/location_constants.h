#pragma once

#include "core_engine/math/vector3d.h"

// Ranges of the server's packed position fields and of the player's own
// rotation as it goes out. The server shares these values; the client only
// needs them to agree with each other.
namespace location_constants {

inline constexpr double kPi = 3.14159265358979323846;

// Upper bounds of the quantised incoming fields (the lower bound is 0).
inline constexpr float kPositionXZRange = 8192.0f;
inline constexpr float kPositionYRange = 2048.0f;
inline constexpr float kRotYRange = static_cast<float>(2.0 * kPi);
inline constexpr float kSpeedRange = 64.0f;

// Where records that carry no position (stopped records, unknown kinds) put
// their object.
inline constexpr Vector3D kDefaultPosition{0.0f, 0.0f, 0.0f};

// The outgoing rot_y is wrapped into [kRotYWrapLow, kRotYWrapHigh) and sent
// as trunc(rot_y * kRotYScale + kRotYOffset) in 16 signed bits: the wrapped
// range maps into [-32767, 32767), so the conversion never overflows. The
// bounds are pi as a float, so a float angle at either bound is exact.
inline constexpr double kRotYWrapHigh = static_cast<double>(static_cast<float>(kPi));
inline constexpr double kRotYWrapLow = -kRotYWrapHigh;
inline constexpr double kRotYFullTurn = 2.0 * kRotYWrapHigh;
inline constexpr double kRotYScale = 32767.0 / kRotYWrapHigh;
inline constexpr double kRotYOffset = 0.0;

// An object's orientation in the server's object lists is a short in units
// of 1/10000 of a radian: orientation = value / kOrientationScale.
inline constexpr float kOrientationScale = 10000.0f;

}  // namespace location_constants
