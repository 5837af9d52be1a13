#pragma once

#include <array>

#include "core_engine/graphics/engine3d/renderizer/color_correction_constants.h"
#include "core_engine/graphics/types/rgba_color.h"

// The bloom part of a colour-correction configuration.
struct BloomSettings {
  float add_smooth_factor = color_correction::kDefaultBloomFactor;
  float intensity_factor = color_correction::kDefaultBloomFactor;
  float intensity_factor_add_smooth = color_correction::kDefaultBloomFactor;
  float luminance_threshold = color_correction::kDefaultBloomFactor;
  float luminance_threshold_nocc = color_correction::kDefaultBloomFactor;
  float luminance_threshold_range = color_correction::kDefaultBloomFactor;
  float power = color_correction::kDefaultBloomFactor;
  float scale_up_factor = color_correction::kDefaultBloomFactor;
  float sky_factor = 1.0f;
  std::array<RGBA_Color, color_correction::kBloomLayers> layer_colors{
      RGBA_Color(255, 255, 255), RGBA_Color(255, 255, 255), RGBA_Color(255, 255, 255),
      RGBA_Color(255, 255, 255)};
  std::array<float, color_correction::kBloomLayers> layer_intensities{
      color_correction::kDefaultLayerIntensity, color_correction::kDefaultLayerIntensity,
      color_correction::kDefaultLayerIntensity, color_correction::kDefaultLayerIntensity};

  // t limited to 0..1 (not a number counts as 0): factors and intensities
  // a × (1 − t) + b × t, colours the saturating sum of a's scaled by 1 − t
  // and b's scaled by t.
  static void interpolate(float t, const BloomSettings& a, const BloomSettings& b,
                          BloomSettings& out);
};
