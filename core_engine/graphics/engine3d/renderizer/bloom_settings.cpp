/*
 * Blends two bloom settings field by field, so `out` may be the same object as `a` or `b`.
 */
#include "core_engine/graphics/engine3d/renderizer/bloom_settings.h"

#include <algorithm>

void BloomSettings::interpolate(float t, const BloomSettings& a, const BloomSettings& b,
                                BloomSettings& out) {
  // std::min on its own would pass not a number through; the comparison catches it.
  t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
  const float u = 1.0f - t;
  // Factors 1 and 3 at t = 0.25 give 1 × 0.75 + 3 × 0.25 = 1.5.
  auto mix = [&](float BloomSettings::*field) { out.*field = a.*field * u + b.*field * t; };
  mix(&BloomSettings::add_smooth_factor);
  mix(&BloomSettings::intensity_factor);
  mix(&BloomSettings::intensity_factor_add_smooth);
  mix(&BloomSettings::luminance_threshold);
  mix(&BloomSettings::luminance_threshold_nocc);
  mix(&BloomSettings::luminance_threshold_range);
  mix(&BloomSettings::power);
  mix(&BloomSettings::scale_up_factor);
  mix(&BloomSettings::sky_factor);
  for (int i = 0; i < color_correction::kBloomLayers; ++i) {
    out.layer_intensities[i] = a.layer_intensities[i] * u + b.layer_intensities[i] * t;
    out.layer_colors[i] =
        RGBA_Color::add_saturate(a.layer_colors[i].scale(u), b.layer_colors[i].scale(t));
  }
}
