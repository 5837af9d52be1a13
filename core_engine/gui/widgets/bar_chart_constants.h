#pragma once

#include <cstddef>
#include <cstdint>

// The fixed values of the bar chart's drawing. Angles are whole thousandths
// of a radian; angle 0 points right and angles grow clockwise on the screen.
namespace BarChartConstants {

// The slice-angle fields are in degrees.
constexpr float kDegreesToMilliradians = 17.4533f;
constexpr int32_t kFullCircle = 6283;
// Pie radius as a fraction of min(width, height).
constexpr float kPieRadius = 0.45f;
// The exploded pie: slices moved out by this fraction, with a smaller radius.
constexpr float kExplodeDistance = 0.06f;
constexpr float kExplodedRadius = 0.38f;
// The arc advances by this many thousandths of a radian per triangle.
constexpr int32_t kArcStep = 50;
// The stacked bar is never taller than this.
constexpr int32_t kMaxBarHeight = 32;
// Value that marks a separator cell.
constexpr float kSeparatorValue = -333.0f;
// Refused above this many cells.
constexpr int64_t kMaxCells = 65536;
// Names of modes read from an attribute are cut to this length.
constexpr size_t kMaxModeName = 30;
constexpr int32_t kModeCount = 8;

}  // namespace BarChartConstants
