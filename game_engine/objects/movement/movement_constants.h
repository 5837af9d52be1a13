#pragma once

#include "core_engine/math/vector3d.h"

// Fixed numbers of the movement model. Headings turn about the vertical
// axis; heading 0 faces +z and a quarter turn faces +x, the way a node
// reads its heading back.
namespace MovementConstants {

inline constexpr float QUARTER_TURN = 1.57079632679489661923f;
inline constexpr float EIGHTH_TURN = 0.78539816339744830962f;

// The offsets of the movement direction from the heading.
inline constexpr float FORWARD_LEFT_ANGLE = EIGHTH_TURN;
inline constexpr float FORWARD_RIGHT_ANGLE = -EIGHTH_TURN;
inline constexpr float LEFT_ANGLE = QUARTER_TURN;
inline constexpr float RIGHT_ANGLE = -QUARTER_TURN;
inline constexpr float BACKWARD_ANGLE = 2.0f * QUARTER_TURN;
inline constexpr float BACKWARD_LEFT_ANGLE = 3.0f * EIGHTH_TURN;
inline constexpr float BACKWARD_RIGHT_ANGLE = -3.0f * EIGHTH_TURN;

// get_forward's (cos a, 0, -sin a) with a = heading + this faces +z at
// heading 0, as the node does.
inline constexpr float FORWARD_ANGLE_OFFSET = -QUARTER_TURN;

// Milliseconds of a move when the caller names none, and of the moves the
// switches make when they apply the position again.
inline constexpr float DEFAULT_MOVE_TIME = 200.0f;
// The elapsed time a placement without interpolation records: the move is over.
inline constexpr float PLACED_ELAPSED_TIME = 500.0f;

inline constexpr Vector3D DEFAULT_GROUND_NORMAL{0.0f, 1.0f, 0.0f};
inline constexpr Vector3D DEFAULT_TILT_AXIS{1.0f, 0.0f, 0.0f};
// Where initialize places a new node.
inline constexpr Vector3D START_POSITION{0.0f, 0.0f, 0.0f};

inline constexpr float DEFAULT_MAX_MOVE_DISTANCE = 9000.0f;
inline constexpr float DEFAULT_MAX_GROUND_SLOPE = 360.0f;

}  // namespace MovementConstants
