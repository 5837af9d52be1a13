#pragma once

#include <cstdint>

// The Info applet's own values.
namespace info_settings {

// Bytes in one megabyte of the memory line.
inline constexpr double kBytesPerMegabyte = 1048576.0;
// Between x and z in the position line.
inline constexpr const char* kPositionSeparator = ", ";
// The payload field that carries the heading: the same name as the
// position's second component.
inline constexpr const char* kRotationField = "y";
// Drawn above normal windows.
inline constexpr int32_t kWindowPriority = 3;
inline constexpr uint32_t kFrameStatsMs = 1000;
inline constexpr uint32_t kRenderStatsFrames = 5;

}  // namespace info_settings
