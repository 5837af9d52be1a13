#pragma once

#include <array>
#include <cstdint>
#include <numbers>

#include "core_engine/math/vector3d.h"

// Values of the sky objects that are ours to choose.
namespace sky_constants {

// ---- Sky box: six faces of four corners each; face k uses the corners
// 4k, 4k+1, 4k+3, 4k+2 as a strip. Faces: +z, -z, +x, -x, +y, -y.
inline constexpr std::array<Vector3D, 24> kBoxCorners = {{
    {-1, -1, 1},  {1, -1, 1},   {1, 1, 1},   {-1, 1, 1},   // +z
    {1, -1, -1},  {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1},   // -z
    {1, -1, 1},   {1, -1, -1},  {1, 1, -1},  {1, 1, 1},    // +x
    {-1, -1, -1}, {-1, -1, 1},  {-1, 1, 1},  {-1, 1, -1},  // -x
    {-1, 1, 1},   {1, 1, 1},    {1, 1, -1},  {-1, 1, -1},  // +y
    {-1, -1, -1}, {1, -1, -1},  {1, -1, 1},  {-1, -1, 1},  // -y
}};
inline constexpr float kBoxScale = 500.0f;
inline constexpr int kBoxFaces = 6;
// Strip primitive kind of the faces.
inline constexpr uint32_t kBoxPrimitive = 6;

// ---- Sky dome mesh resources and render priorities.
inline constexpr int32_t kDomeMesh = 56169;
inline constexpr int32_t kStarsMesh = 32664;
inline constexpr int32_t kCloudsMesh = 32649;
inline constexpr uint32_t kDomePriority = 9;
inline constexpr uint32_t kStarsPriority = 10;
inline constexpr uint32_t kDomeBodyPriority = 11;
inline constexpr uint32_t kCloudsSortValue = 12;
// The stars' and clouds' priority in the render step.
inline constexpr uint32_t kUpperLayersPriority = 11;
// Technique chosen by its name.
inline constexpr int32_t kTechniqueByName = 8;
inline constexpr int32_t kTexturePriority = -10;

// ---- Dome colouring by vertex height (mesh units).
// Above this the zenith colour.
inline constexpr float kZenithHeight = 0.2f;
// Top of the band just above the horizon where stars and clouds fade.
inline constexpr float kHorizonBand = 0.1f;
// Alpha weights (of 256) of the stars above and inside the band.
inline constexpr int kStarsAlphaWeight = 255;
inline constexpr int kBandAlphaWeight = 76;
// Clouds inside the band take this alpha.
inline constexpr uint8_t kCloudsBandAlpha = 76;
// Vertical shift of the stars when the dome has no clouds.
inline constexpr float kStarsShift = -0.05f;

// ---- Sky bodies.
inline constexpr int32_t kMoonDiscMaterial = 68124;
inline constexpr int32_t kBodyDiscMaterial = 68125;
inline constexpr int32_t kMoonGlareMaterial = 77711;
inline constexpr int32_t kBodyGlareMaterial = 77712;
inline constexpr uint32_t kBodyPriority = 10;
inline constexpr float kPi = std::numbers::pi_v<float>;
// angle = (phase * c1 / period - (c2 - offset)) * c3: one turn a period,
// the body lowest at phase 0.
inline constexpr float kC1 = 1.0f;
inline constexpr float kC2 = 0.25f;
inline constexpr float kC3 = 2.0f * kPi;
// elevation = cos (angle) * c4 * curve + c5, in radians.
inline constexpr float kC4 = 0.5f;
inline constexpr float kC5 = 0.0f;
// Distance of the body along its axis.
inline constexpr float kC6 = 100.0f;
// Vertical factor of the mirror matrix: a reflection.
inline constexpr float kC7 = -1.0f;
// Billboards face the axis they move along.
inline constexpr float kBillboardTurn = kPi / 2.0f;
// Colour bytes to billboard floats.
inline constexpr float kColorFactor = 1.0f / 255.0f;
// Half size of the billboard quads.
inline constexpr float kBillboardHalfSize = 8.0f;

}  // namespace sky_constants
