#pragma once

#include <array>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/bloom_settings.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction_param.h"
#include "core_engine/graphics/engine3d/renderizer/color_lookup_table.h"

// A named colour grade: four params applied in order, the lookup table
// they give (empty until first built) and the bloom settings.
struct ColorCorrectionConfiguration {
  std::string name;
  std::array<ColorCorrectionParam, color_correction::kParamCount> params{};
  ColorLookupTable table;
  // The table must be rebuilt before use.
  bool dirty = true;
  BloomSettings bloom;
};
