/*
 * Holds the settings that the lookup table build applies to a colour, first in HSL and then per
 * channel.
 */
#pragma once

#include "core_engine/graphics/engine3d/renderizer/color_correction_constants.h"

// One adjustment layer of a colour-correction configuration.
struct ColorCorrectionParam {
  bool enabled = false;
  // Drops the input's hue and saturation, so `hue` and `sat` alone decide them.
  bool colorize = false;
  float opacity = color_correction::kDefaultOpacity;
  float contrast = color_correction::kDefaultContrast;
  float brightness = color_correction::kDefaultBrightness;
  float gamma = color_correction::kDefaultGamma;
  float hue = 0.0f;
  float sat = 0.0f;
  float lum = 0.0f;
};
