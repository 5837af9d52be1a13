#pragma once

#include <climits>
#include <cstdlib>

// Tolerances and turn constants shared by the math and volume code. Each is
// defined here only.

inline constexpr float EPSILON = 1e-5f;
inline constexpr float NEG_EPSILON = -EPSILON;

// The wider band the polygon volumes classify points with.
inline constexpr float LOOSE_FRONT = 1e-2f;
inline constexpr float LOOSE_BACK = -LOOSE_FRONT;

inline constexpr float FULL_TURN = 6.28318530717958647692f;
inline constexpr double HALF_TURN = 3.14159265358979323846;
inline constexpr float MINUS_FULL_TURN = -FULL_TURN;

// Second and third coordinate of the point a plane with a zero normal reports.
inline constexpr float POINT_FALLBACK = 1.0f;

// Maps rand() onto [0, 1).
inline constexpr double RAND_SCALE = 1.0 / (static_cast<double>(RAND_MAX) + 1.0);
inline constexpr double PERCENT_SCALE = 100.0;
// random_check: how far above the difficulty a value must lie for the easier rolls.
inline constexpr float CHECK_DIVISOR = 10.0f;
inline constexpr float CHECK_FACTOR = -3.0f;

inline constexpr char POINT_SEPARATOR = ',';
