#pragma once

#include <cstdint>

// The fixed values of the please-wait indicator's ticks and drawing.
namespace PleaseWaitConstants {

constexpr float kMillisecondsToSeconds = 0.001f;
// Tick lengths are limited to this range of milliseconds.
constexpr int64_t kMinTickMs = 1;
constexpr int64_t kMaxTickMs = 1000;
// Progress points per second: the shown progress moves one point a tick
// once dt × this reaches 1.
constexpr float kProgressPerSecond = 100.0f;
// The spinner turns at this many radians per second, for at most this long
// a tick.
constexpr float kMaxSpinSeconds = 0.1f;
constexpr float kSpinRadiansPerSecond = 6.0f;
// Nothing but the shading bands before this.
constexpr int64_t kDrawDelayMs = 300;
// An ending fades only after this long a run at more than this frame rate.
constexpr int64_t kFadeAfterMs = 1000;
constexpr int64_t kFadeMinFramesPerSecond = 20;
constexpr int32_t kBandHeight = 64;
constexpr int64_t kBandRampMs = 1024;
// The icon: its centre this far left of the text, this many pixels square.
constexpr int32_t kIconOffset = 20;
constexpr int32_t kIconSize = 16;
constexpr int32_t kIconPriority = 100;
// The bar: its top this far under the text, its bottom at this offset.
constexpr int32_t kBarTop = 4;
constexpr int32_t kBarBottom = 12;
constexpr int32_t kBarFillHeight = 6;

}  // namespace PleaseWaitConstants
