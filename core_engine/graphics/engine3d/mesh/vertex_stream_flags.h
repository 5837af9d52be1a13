#pragma once

#include <cstdint>

// Names of the streams of a polyarray; an accessor carries its stream's.
inline constexpr uint32_t STREAM_POSITION = 0x1;
inline constexpr uint32_t STREAM_NORMAL = 0x2;
inline constexpr uint32_t STREAM_COLOR0 = 0x4;
inline constexpr uint32_t STREAM_COLOR1 = 0x8;
inline constexpr uint32_t STREAM_AUX1 = 0x10;
inline constexpr uint32_t STREAM_AUX0 = 0x20;
inline constexpr uint32_t STREAM_SKIN = 0x40;
// Set n is STREAM_TEXCOORD0 << n.
inline constexpr uint32_t STREAM_TEXCOORD0 = 0x10000;
inline constexpr uint32_t STREAM_INDEX = 0x1000000;
