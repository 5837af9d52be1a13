#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/color_correction_constants.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction_param.h"

// A 32×32×32 colour lookup table of 32-bit words 0x00RRGGBB (bytes blue,
// green, red, 0 in memory on the little-endian targets), texel (x, y, z) at
// x + 32·y + 1024·z with x the red step. Empty means not built.
using ColorLookupTable = std::vector<uint32_t>;

// Fills `out` (resized to the full table) by running every texel's colour
// through the enabled params in order.
void build_color_lookup_table(
    const std::array<ColorCorrectionParam, color_correction::kParamCount>& params,
    ColorLookupTable& out);

// The texel of one input colour (each channel 0..1) through the params.
uint32_t color_lookup_texel(
    const std::array<ColorCorrectionParam, color_correction::kParamCount>& params, float red,
    float green, float blue);

// The blend weight as a byte factor: 1.0 gives 255; limited to 0..255, not
// a number gives 0.
int32_t color_blend_step(float weight);

// out = a blended towards b by the weight, byte by byte:
// (b × s + a × (255 − s)) >> 8 with s = color_blend_step (weight). The same
// table on both sides is copied. `out` may be one of the inputs; nothing
// happens unless both inputs are full-sized.
void blend_color_lookup_tables(float weight, const ColorLookupTable& a, const ColorLookupTable& b,
                               ColorLookupTable& out);
