#pragma once

#include <cstdint>
#include <cstdlib>

// Clip time is milliseconds: key times, lengths, blend times and event
// frames are all stored in ms, so elapsed milliseconds convert one to one.
inline constexpr float CLIP_TIME_PER_MS = 1.0f;

// A clip whose frame count / (length * DENSE_KEYS_PER_TIME) reaches
// DENSE_KEYS_MIN_RATIO steps from key to key instead of interpolating: at
// two or more keys per millisecond the in-between poses are not worth it.
inline constexpr float DENSE_KEYS_PER_TIME = 1.0f;
inline constexpr float DENSE_KEYS_MIN_RATIO = 2.0f;

// The interpolation fraction runs from 0 at the start key to 1 at the end
// key; outside these bounds the nearer key is taken as it stands.
inline constexpr float FRACTION_LOWER_BOUND = 0.0f;
inline constexpr float FRACTION_UPPER_BOUND = 1.0f;
// Stepping tracks take the end key from this fraction on.
inline constexpr float STEP_THRESHOLD = 0.5f;

// Scales a std::rand() result into [0, 1), so a random start lies in
// [0, length).
inline constexpr double RANDOM_START_FACTOR = 1.0 / (static_cast<double>(RAND_MAX) + 1.0);

// Play flags of a request.
inline constexpr int32_t PLAY_LOOP = 0x4;
// With PLAY_LOOP or PLAY_NO_LOOP set, the clip loops exactly when PLAY_LOOP
// is set; with neither, the clip's own `loops` decides.
inline constexpr int32_t PLAY_NO_LOOP = 0x8;
// A looping clip starts at a random time.
inline constexpr int32_t PLAY_RANDOM_START = 0x10;
// Wait in the channel's queue instead of interrupting.
inline constexpr int32_t PLAY_ENQUEUE = 0x40;
// Tracks start at the clip's first keys instead of blending from the
// current pose.
inline constexpr int32_t PLAY_FROM_FIRST_KEYS = 0x80;
// A protected request holds off later overlays.
inline constexpr int32_t PLAY_PROTECTED = 0x100;
// Flags of an empty request record.
inline constexpr int32_t PLAY_DEFAULT_FLAGS = 3;
