#pragma once

#include "core_engine/math/vector3d.h"

// Fixed values of the frame setup and its shadow cascades.
namespace Scene::FrameSetup {

// Written to vg_terrain_specular_power on every refresh.
inline constexpr float kTerrainSpecularPower = 16.0f;
// Far end of the cascade split scheme.
inline constexpr float kSplitFar = 400.0f;
// Per cascade: uniform coefficient and exponent of the split starts.
inline constexpr float kSplitCoefficient[4] = {0.0f, 0.05f, 0.2f, 0.5f};
inline constexpr float kSplitExponent[4] = {0.0f, 0.25f, 0.5f, 0.75f};
// Fraction by which a split start moves towards the next one.
inline constexpr float kSplitSmoothing = 0.1f;
// Weight of the camera's focus point in the cascade base point.
inline constexpr float kFocusBlend = 0.5f;
// Added to the light direction's y before normalising, and the epsilon of
// the forward direction's normalisation.
inline constexpr float kLightDirectionYOffset = -0.01f;
inline constexpr float kDirectionEpsilon = 1e-6f;
// Sun direction when no influencer gives one.
inline constexpr Vector3D kDefaultLightDirection{1.0f, -3.0f, 1.0f};
// Debug material value of visibility-volume meshes.
inline constexpr int kDebugRenderValue = 20;

}  // namespace Scene::FrameSetup
