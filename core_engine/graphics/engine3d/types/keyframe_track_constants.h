#pragma once

// Keys per second of every camera keyframe track.
inline constexpr float KEYFRAME_TRACK_RATE = 30.0f;
