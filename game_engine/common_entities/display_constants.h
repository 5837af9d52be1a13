#pragma once

#include <cstdint>

// Values of the display entity that the system leaves to us.
namespace display_constants {

// cl_cpu_idle_time while the window has the input focus, and while not.
constexpr int32_t kFocusedIdleTime = 1;
constexpr int32_t kUnfocusedIdleTime = 10;
// A side asked for by "set_video_mode" outside 1..kMaxScreenSide keeps the
// configured size for that side.
constexpr int32_t kMaxScreenSide = 16384;
// The same for a depth outside 1..kMaxBitsPerPixel, which keeps the
// configured depth.
constexpr int32_t kMaxBitsPerPixel = 64;
// The nap of a skipped frame, in microseconds.
constexpr int64_t kSkippedFrameSleepUs = 50;
// The built-in bitmap font: its picture's size and its glyph cells.
constexpr int32_t kBuiltinFontSize = 256;
constexpr uint32_t kGlyphCellWidth = 9;
constexpr uint32_t kGlyphCellHeight = 9;
// The character drawn as a blank.
constexpr uint8_t kBlankCharacter = 32;

}  // namespace display_constants
