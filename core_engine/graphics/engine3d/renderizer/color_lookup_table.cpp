#include "core_engine/graphics/engine3d/renderizer/color_lookup_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace color_correction;

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// A channel that is no finite number becomes 0 before anything reads it:
// a negative gamma raises 0 to an infinity, and a negative base to a
// fractional gamma gives no number at all.
float finite_or_zero(float v) {
  return std::isfinite(v) ? v : 0.0f;
}

void rgb_to_hsl(const float rgb[3], float& h, float& s, float& l) {
  const float high = std::max({rgb[0], rgb[1], rgb[2]});
  const float low = std::min({rgb[0], rgb[1], rgb[2]});
  l = (high + low) * 0.5f;
  if (high == low) {
    h = 0.0f;
    s = 0.0f;
    return;
  }
  const float d = high - low;
  s = l > 0.5f ? d / (2.0f - high - low) : d / (high + low);
  if (high == rgb[0]) {
    h = (rgb[1] - rgb[2]) / d + (rgb[1] < rgb[2] ? 6.0f : 0.0f);
  } else if (high == rgb[1]) {
    h = (rgb[2] - rgb[0]) / d + 2.0f;
  } else {
    h = (rgb[0] - rgb[1]) / d + 4.0f;
  }
  h /= 6.0f;
}

// t within one turn.
float hue_to_channel(float p, float q, float t) {
  if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return p;
}

void hsl_to_rgb(float h, float s, float l, float rgb[3]) {
  // One turn: the offsets may carry the hue past either end.
  h -= std::floor(h);
  if (h >= 1.0f) h = 0.0f;
  if (s == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = l;
  } else {
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    // Thirds of a turn added rather than taken away and wrapped: h - 1/3 + 1
    // misses 2/3 by a rounding step, which a steep gamma later magnifies.
    const float red_t = h + 1.0f / 3.0f;
    rgb[0] = hue_to_channel(p, q, red_t >= 1.0f ? red_t - 1.0f : red_t);
    rgb[1] = hue_to_channel(p, q, h);
    rgb[2] = hue_to_channel(p, q, h >= 1.0f / 3.0f ? h - 1.0f / 3.0f : h + 2.0f / 3.0f);
  }
  for (int c = 0; c < 3; ++c) rgb[c] = clamp01(rgb[c]);
}

void apply_param(const ColorCorrectionParam& param, float rgb[3]) {
  float h = 0.0f;
  float s = 0.0f;
  float l = 0.0f;
  if (param.colorize) {
    l = rgb[0] * kColorizeRed + rgb[1] * kColorizeGreen + rgb[2] * kColorizeBlue;
  } else {
    rgb_to_hsl(rgb, h, s, l);
    s = clamp01(s);
    l = clamp01(l);
  }
  h += param.hue * kHueScale;
  s = clamp01(s + param.sat);
  l += param.lum;
  float shifted[3];
  hsl_to_rgb(h, s, l, shifted);
  for (int c = 0; c < 3; ++c) {
    const float v =
        (shifted[c] + param.brightness + kContrastPivotA) * param.contrast + kContrastPivotB;
    const float w = finite_or_zero(std::pow(v, param.gamma));
    rgb[c] = finite_or_zero(rgb[c] * (1.0f - param.opacity) + w * param.opacity);
  }
}

uint32_t to_byte(float v) {
  return static_cast<uint32_t>(clamp01(finite_or_zero(v)) * 255.0f);
}

}  // namespace

uint32_t color_lookup_texel(const std::array<ColorCorrectionParam, kParamCount>& params, float red,
                            float green, float blue) {
  float rgb[3] = {red, green, blue};
  for (const ColorCorrectionParam& param : params) {
    if (param.enabled) apply_param(param, rgb);
  }
  return to_byte(rgb[0]) << 16 | to_byte(rgb[1]) << 8 | to_byte(rgb[2]);
}

void build_color_lookup_table(const std::array<ColorCorrectionParam, kParamCount>& params,
                              ColorLookupTable& out) {
  out.resize(kTexels);
  uint32_t* texel = out.data();
  for (uint32_t z = 0; z < kSteps; ++z) {
    for (uint32_t y = 0; y < kSteps; ++y) {
      for (uint32_t x = 0; x < kSteps; ++x) {
        *texel++ = color_lookup_texel(params, static_cast<float>(x) / kStepScale,
                                      static_cast<float>(y) / kStepScale,
                                      static_cast<float>(z) / kStepScale);
      }
    }
  }
}

int32_t color_blend_step(float weight) {
  if (!(weight > 0.0f)) return 0;
  if (weight >= 1.0f) return 255;
  return std::min(255, static_cast<int32_t>(weight * 255.0f));
}

void blend_color_lookup_tables(float weight, const ColorLookupTable& a, const ColorLookupTable& b,
                               ColorLookupTable& out) {
  if (a.size() != kTexels || b.size() != kTexels) return;
  out.resize(kTexels);
  if (a.data() == b.data()) {
    if (out.data() != a.data()) std::memcpy(out.data(), a.data(), kTableBytes);
    return;
  }
  const uint32_t s = static_cast<uint32_t>(color_blend_step(weight));
  const uint32_t rest = 255 - s;
  // Byte-wise over the whole table. `out` may be `a` or `b`, but byte i
  // only reads byte i of each: no dependence between iterations, which lets
  // the compiler run the loop many texels at a time without an overlap
  // check. The fourth byte of every texel is 0 on both sides and stays 0.
  const auto* from = reinterpret_cast<const uint8_t*>(a.data());
  const auto* to = reinterpret_cast<const uint8_t*>(b.data());
  auto* result = reinterpret_cast<uint8_t*>(out.data());
#if defined(__clang__)
  // Sanitizer builds at -O1 run no vectorizer, which clang reports as a
  // failed request.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpass-failed"
#pragma clang loop vectorize(assume_safety)
#elif defined(__GNUC__)
#pragma GCC ivdep
#endif
  for (uint32_t i = 0; i < kTableBytes; ++i) {
    result[i] = static_cast<uint8_t>((to[i] * s + from[i] * rest) >> 8);
  }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}
