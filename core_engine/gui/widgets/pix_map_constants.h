#pragma once

#include <cstdint>

// Auto-rotation of pixmaps. Rotations are in degrees; a tick advances the
// rotation by speed × kRotationScale × step, where step is the time since
// the last tick in 60-Hz frames (kFrameMs each), at most kMaxStep: a speed of
// 1 turns one degree per 60-Hz frame.
namespace PixMapConstants {

constexpr float kFrameMs = 1000.0f / 60.0f;
constexpr float kMaxStep = 4.0f;
constexpr float kRotationScale = 1.0f;
// The chronometer's time is taken within these bounds, in milliseconds.
constexpr int64_t kMinElapsedMs = 1;
constexpr int64_t kMaxElapsedMs = 1000;

}  // namespace PixMapConstants
