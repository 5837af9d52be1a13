#pragma once

#include <cstdint>

// Build constants of the colour correction: table geometry, the colour
// arithmetic of the table build, and the neutral defaults of a new
// configuration.
namespace color_correction {

// Configuration slots: 0 is "default", 1 to 79 the presets.
constexpr int32_t kSlotCount = 80;
constexpr int32_t kParamCount = 4;
constexpr int32_t kBlendLayers = 2;
constexpr int32_t kBloomLayers = 4;

// 32 steps per axis; texel (x, y, z) at x + 32·y + 1024·z.
constexpr uint32_t kSteps = 32;
constexpr uint32_t kTexels = kSteps * kSteps * kSteps;
constexpr uint32_t kTableBytes = kTexels * 4;
// Step x is the fraction x / kStepScale, so the last step reaches 1.
constexpr float kStepScale = 31.0f;

// Byte to fraction, for the bloom colours and the file's layer colours.
constexpr float kByteToFraction = 1.0f / 255.0f;
// Lightness of a colorized param.
constexpr float kColorizeRed = 0.299f;
constexpr float kColorizeGreen = 0.587f;
constexpr float kColorizeBlue = 0.114f;
// v = (c + brightness + A) × contrast + B: contrast pivots around mid grey.
constexpr float kContrastPivotA = -0.5f;
constexpr float kContrastPivotB = 0.5f;
// Hue offsets are fractions of a turn.
constexpr float kHueScale = 1.0f;
// Upper limit of vg_skydome_bloom.
constexpr float kSkyBloomLimit = 4.0f;
// vg_skydome_global_bloom when the variable does not exist.
constexpr float kSkyGlobalBloomDefault = 1.0f;

// Neutral defaults: an enabled default param changes nothing.
constexpr float kDefaultOpacity = 1.0f;
constexpr float kDefaultContrast = 1.0f;
constexpr float kDefaultBrightness = 0.0f;
constexpr float kDefaultGamma = 1.0f;
constexpr float kDefaultBloomFactor = 1.0f;
constexpr float kDefaultLayerIntensity = 1.0f;

}  // namespace color_correction
