#pragma once

#include <cstdint>

// The compass's own numbers.
namespace compass_constants {

// Markers closer than this (projected world units, at zoom 1) are drawn in
// the disc; beyond it, as an arrow on the rim.
inline constexpr float kOuterRadius = 60.0f;
// Markers fade out between this radius and kOuterRadius.
inline constexpr float kFadeRadius = 48.0f;
inline constexpr float kFullAlpha = 255.0f;
// Pixels per projected world unit at zoom 1.
inline constexpr float kPixelsPerUnit = 1.0f;
// Distance of the rim arrows from the centre, in pixels.
inline constexpr float kRimRadius = 56.0f;
// Half the side of the box a marker is hovered in, in pixels.
inline constexpr int32_t kHoverHalfSize = 8;
// The side every marker is drawn with, in pixels.
inline constexpr int32_t kMarkerSize = 16;
// The image of the rim arrows.
inline constexpr int32_t kArrowImage = 76547;
inline constexpr int32_t kTexturePriority = 100;
// The composed map texture's side and the cell it is rebuilt by.
inline constexpr int32_t kComposedSize = 256;
inline constexpr int32_t kCellSize = 128;
inline constexpr int32_t kDiscStrips = 40;
inline constexpr int32_t kMinZoom = 1;
inline constexpr int32_t kMaxZoom = 3;
inline constexpr float kInsideRotation = 3.14159f;

}  // namespace compass_constants
