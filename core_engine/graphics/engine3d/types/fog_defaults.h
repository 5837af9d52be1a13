#pragma once

// A new (or reset) fog: exponential, with these parameters.
inline constexpr float FOG_DEFAULT_DENSITY = 0.01f;
inline constexpr float FOG_DEFAULT_SQUARED_DENSITY = 0.01f;
inline constexpr float FOG_DEFAULT_START = 10.0f;
inline constexpr float FOG_DEFAULT_END = 1000.0f;
