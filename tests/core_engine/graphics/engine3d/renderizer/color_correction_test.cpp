/*
 * Checks colour correction from the lookup table maths to texture uploads and the configuration
 * file. A double-precision reference recomputes the 32 x 32 x 32 table, and the builder is
 * compared with it. The other tests mostly create the object through make(), change presets,
 * layers or bloom settings, trigger an update or blend, and read the renderer's counters, global
 * variables and vectors. Conditions such as the shader model or a failing texture must be set
 * before make(), since creation already acts on them. The file tests run inside a temporary
 * working folder.
 */
#include "core_engine/graphics/engine3d/renderizer/color_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/color_lookup_table.h"
#include "tests/core_engine/graphics/engine3d/renderizer/renderizer_fixture.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

using Params = std::array<ColorCorrectionParam, 4>;

// ---- A double-precision reference of the table build, written from the
// formulas: HSL round trip, offsets, brightness, contrast around mid grey,
// gamma, then the opacity mix; non-finite channels become 0.

double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// pow gives no number for a negative base with a fractional exponent, and infinity for 0 with a
// negative exponent. Both become 0 here.
double finite_or_zero(double v) {
  return std::isfinite(v) ? v : 0.0;
}

// Returns hue as a fraction of a full turn. The channels may lie outside 0 to 1, because one
// param's result goes unclamped into the next, so s and l can leave that range too: (1.5, 0.5,
// 0.5) gives l = 1 and an infinite s, which the caller clamps to 1.
void reference_to_hsl(const double c[3], double& h, double& s, double& l) {
  const double hi = std::max({c[0], c[1], c[2]});
  const double lo = std::min({c[0], c[1], c[2]});
  l = (hi + lo) / 2;
  // A grey has no hue, and returning here avoids dividing by a zero difference below.
  if (hi == lo) {
    h = s = 0;
    return;
  }
  const double d = hi - lo;
  s = l > 0.5 ? d / (2 - 2 * l) : d / (2 * l);
  if (hi == c[0]) {
    // Adding 6 before fmod keeps the hue from going negative: magenta (1, 0, 1) gives -1 + 6 = 5,
    // and 5 / 6 of a turn after the division.
    h = std::fmod((c[1] - c[2]) / d + 6, 6);
  } else if (hi == c[1]) {
    h = (c[2] - c[0]) / d + 2;
  } else {
    h = (c[0] - c[1]) / d + 4;
  }
  h /= 6;
}

// Gives one channel of the HSL to RGB conversion: it rises from p to q in the first sixth of a
// turn, stays at q up to one half, falls back by two thirds and is p after that. The floor wraps
// positions such as h + 1/3 or h - 1/3 that leave the turn.
double reference_hue(double p, double q, double t) {
  t -= std::floor(t);
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// Runs the enabled params in order, each on the output of the one before, so their order matters.
// Clamping the result to 0 to 1 waits until the end, and the returned values are in 0 to 255 but
// not yet truncated.
std::array<double, 3> reference_texel(const Params& params, double r, double g, double b) {
  double c[3] = {r, g, b};
  for (const ColorCorrectionParam& p : params) {
    if (!p.enabled) continue;
    double h = 0, s = 0, l = 0;
    // Colorize throws the input's hue and saturation away and keeps its weighted brightness as
    // lightness. Since h and s stay 0, the param's hue and sat then act as absolute values instead
    // of offsets.
    if (p.colorize) {
      l = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    } else {
      reference_to_hsl(c, h, s, l);
      s = clamp01(s);
      l = clamp01(l);
    }
    h += p.hue;
    s = clamp01(s + p.sat);
    l += p.lum;
    h -= std::floor(h);
    double out[3];
    if (s == 0) {
      out[0] = out[1] = out[2] = l;
    } else {
      const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
      const double pp = 2 * l - q;
      out[0] = reference_hue(pp, q, h + 1.0 / 3);
      out[1] = reference_hue(pp, q, h);
      out[2] = reference_hue(pp, q, h - 1.0 / 3);
    }
    for (int i = 0; i < 3; ++i) {
      // Contrast scales the distance from mid grey, so 0.5 stays fixed. With contrast 2 and no
      // brightness, a black channel becomes (0 - 0.5) * 2 + 0.5 = -0.5, which a fractional gamma
      // cannot raise to a number.
      const double v = (clamp01(out[i]) + p.brightness - 0.5) * p.contrast + 0.5;
      const double w = finite_or_zero(std::pow(v, static_cast<double>(p.gamma)));
      // The mix is against this param's own input, not the original colour, so opacity 0 passes a
      // finite input through unchanged.
      c[i] = finite_or_zero(c[i] * (1 - p.opacity) + w * p.opacity);
    }
  }
  return {clamp01(c[0]) * 255, clamp01(c[1]) * 255, clamp01(c[2]) * 255};
}

// Enables the param before running the change, because a default one is off and would be skipped.
ColorCorrectionParam param(std::function<void(ColorCorrectionParam&)> change) {
  ColorCorrectionParam p;
  p.enabled = true;
  change(p);
  return p;
}

// A table whose every texel is the grey (v, v, v).
ColorLookupTable grey_table(uint32_t v) {
  // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; v has to stay within 0 to 255
  // or it would spill into the next channel.
  return ColorLookupTable(color_correction::kTexels, v << 16 | v << 8 | v);
}

// One recording renderer at shader model 3 with colour correction allowed.
class ColorCorrectionTest : public RenderizerTest {
 protected:
  void SetUp() override {
    RenderizerTest::SetUp();
    renderer->detected_shader_model = 3;
    renderer->shader_model = 3;
    vars->set_int_var("vg_enable_color_correction", 1, GlobalVars::VAR);
    vars->set_int_var("vg_enable_color_correction", 1);
    vars->set_float_var("vg_skydome_global_bloom", 1.0f);
  }
  void TearDown() override {
    // A test may lend the renderer a loader from its own stack, which is gone by now, so the
    // pointer is cleared before the base class tears the renderer down.
    renderer->material_loader = nullptr;
    RenderizerTest::TearDown();
  }
  // The renderer owns the object, so the reference is good until the renderer releases its
  // resources.
  ColorCorrection& make() {
    renderer->create_color_correction();
    return *renderer->color_correction;
  }
  // The cast relies on the texture having come from the recording renderer. It must not be used in
  // tests where no texture was created.
  RecordingRenderizer::Handle& handle(ColorCorrection& cc) {
    return *static_cast<RecordingRenderizer::Handle*>(cc.texture.get());
  }
  float var(const char* name) { return vars->get_float_var(name); }
};

// ---- Tables.

TEST_F(ColorCorrectionTest, EveryParamOffGivesTheIdentityTable) {
  ColorCorrection& cc = make();
  const ColorLookupTable& table = cc.configurations[0]->table;
  ASSERT_EQ(table.size(), 32768u);
  // Index 16415 is x = 31, y = 0, z = 16, with x as red, y as green and z as blue. Red is 255,
  // green 0, and blue 16 * 255 / 31 = 131.6, truncated to 131 or 0x83.
  EXPECT_EQ(table[31 + 32 * 0 + 1024 * 16], 0x00FF0083u);
  EXPECT_EQ(16415, 31 + 32 * 0 + 1024 * 16);
  uint8_t bytes[4];
  // On a little-endian machine the lowest byte comes first, so the memory order is blue, green,
  // red, zero.
  std::memcpy(bytes, &table[16415], 4);
  EXPECT_EQ(bytes[0], 0x83);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0x00);
  for (uint32_t z = 0; z < 32; ++z) {
    for (uint32_t y = 0; y < 32; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        auto step = [](uint32_t v) { return static_cast<uint32_t>(v * 255.0 / 31.0); };
        ASSERT_EQ(table[x + 32 * y + 1024 * z], step(x) << 16 | step(y) << 8 | step(z))
            << x << " " << y << " " << z;
      }
    }
  }
  // Shown at once: the current table is the default's.
  EXPECT_EQ(cc.current.table, table);
}

TEST_F(ColorCorrectionTest, TablesMatchAReferenceOfTheFormulas) {
  struct Case {
    const char* name;
    Params params;
  };
  // Params holds four entries, and those a row leaves out are default ones, which are off. Rows
  // with two params check that the second works on the result of the first.
  const Case cases[] = {
      {"hue", {param([](auto& p) { p.hue = 0.25f; })}},
      {"negative hue", {param([](auto& p) { p.hue = -0.6f; })}},
      {"saturation", {param([](auto& p) { p.sat = -0.4f; })}},
      {"colorize", {param([](auto& p) {
         p.colorize = true;
         p.hue = 0.1f;
         p.sat = 0.5f;
         p.lum = 0.05f;
       })}},
      {"contrast and brightness", {param([](auto& p) {
         p.contrast = 0.6f;
         p.brightness = 0.1f;
       })}},
      {"gamma", {param([](auto& p) { p.gamma = 2.2f; })}},
      {"half opacity after a hue shift", {param([](auto& p) { p.hue = 0.5f; }), param([](auto& p) {
                                            p.opacity = 0.5f;
                                            p.gamma = 0.5f;
                                          })}},
      // Dark colours go negative before a fractional gamma: no number, which
      // must not reach the next param or the byte conversion.
      {"contrast 2 with gamma 1.5",
       {param([](auto& p) {
          p.contrast = 2.0f;
          p.gamma = 1.5f;
        }),
        param([](auto& p) { p.sat = 0.2f; })}},
      {"negative gamma",
       {param([](auto& p) { p.gamma = -1.0f; }), param([](auto& p) { p.hue = 0.3f; })}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorLookupTable table;
    build_color_lookup_table(c.params, table);
    ASSERT_EQ(table.size(), 32768u);
    int mismatches = 0;
    // Counting stops the loop soon after five mismatches, so a broken formula does not flood the
    // log with thousands of texels.
    for (uint32_t i = 0; i < 32768 && mismatches < 5; ++i) {
      const auto want =
          reference_texel(c.params, (i % 32) / 31.0, (i / 32 % 32) / 31.0, (i / 1024) / 31.0);
      const double got[3] = {static_cast<double>(table[i] >> 16 & 255),
                             static_cast<double>(table[i] >> 8 & 255),
                             static_cast<double>(table[i] & 255)};
      EXPECT_EQ(table[i] >> 24, 0u);
      for (int ch = 0; ch < 3; ++ch) {
        // One step of difference is allowed: a value very close to a whole number can be truncated
        // to either side of it, depending on rounding.
        if (std::abs(got[ch] - std::floor(want[ch])) > 1) {
          ADD_FAILURE() << "texel " << i << " channel " << ch << ": " << got[ch] << " vs "
                        << want[ch];
          ++mismatches;
        }
      }
    }
  }
}

TEST_F(ColorCorrectionTest, TableBlendBytes) {
  struct Case {
    const char* name;
    float weight;
    uint32_t from, to, want;
  };
  // The numbers agree with a weight w truncated to 0 to 255 and (from * (255 - w) + to * w) >> 8.
  // Half gives w = 127, so 0 to 255 yields 255 * 127 >> 8 = 126, and 255 to 0 yields 255 * 128 >>
  // 8 = 127. Because 255 * 255 >> 8 is 254, even weights 0 and 1 lose a step.
  const Case cases[] = {
      {"weight 1 turns 255 into 254", 1.0f, 0, 255, 254},
      {"half from 0 to 255", 0.5f, 0, 255, 126},
      {"half from 255 to 0", 0.5f, 255, 0, 127},
      {"weight 0 keeps from, shifted", 0.0f, 255, 0, 254},
      {"above 1 is capped", 7.0f, 0, 255, 254},
      {"negative counts as 0", -3.0f, 200, 0, 199},
      {"not a number counts as 0", std::numeric_limits<float>::quiet_NaN(), 200, 0, 199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorLookupTable out;
    blend_color_lookup_tables(c.weight, grey_table(c.from), grey_table(c.to), out);
    ASSERT_EQ(out.size(), 32768u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(),
                            [&](uint32_t t) { return t == (c.want << 16 | c.want << 8 | c.want); }))
        << std::hex << out[0];
  }

  // A table blended with itself is copied, whatever the weight.
  ColorLookupTable identity;
  build_color_lookup_table(Params{}, identity);
  ColorLookupTable out;
  // Going through the blend arithmetic would turn each 255 into 254, so equality shows that the
  // table was copied instead.
  blend_color_lookup_tables(0.3f, identity, identity, out);
  EXPECT_EQ(out, identity);
  ColorCorrection& cc = make();
  cc.get_param(5, 0) = param([](auto& p) { p.hue = 0.3f; });
  cc.blend_configurations(0.7f, 5, 5);
  EXPECT_EQ(cc.current.table, cc.configurations[5]->table);
}

// ---- Applying, against the recorded calls.

TEST_F(ColorCorrectionTest, MixedUpdateUploadsOnceForOneMix) {
  ColorCorrection& cc = make();
  ASSERT_TRUE(cc.enabled);
  cc.get_param(1, 0) = param([](auto& p) { p.colorize = true; });
  cc.set_layer_param(0.5f, 1, 2, 0);
  cc.set_layer_param(-1.0f, 3, 4, 1);
  cc.set_layer_mix(0.25f);
  const int before = handle(cc).volume_uploads;
  cc.update(-1);
  cc.update(-1);
  EXPECT_EQ(handle(cc).volume_uploads, before + 1);
  EXPECT_EQ(handle(cc).volume_texels, cc.current.table);
  EXPECT_EQ(cc.applied_layer, -1);
  // The mix is remembered as a whole step: 0.25 * 255 = 63.75, truncated to 63.
  EXPECT_EQ(cc.applied_step, 63);
  // Another mix uploads again.
  cc.set_layer_mix(0.5f);
  cc.update(-1);
  EXPECT_EQ(handle(cc).volume_uploads, before + 2);
  // Layer 1 shows preset 3 alone: the mix of layer 0 with it.
  ColorLookupTable layer0;
  ColorLookupTable want;
  blend_color_lookup_tables(0.5f, cc.configurations[1]->table, cc.configurations[2]->table, layer0);
  blend_color_lookup_tables(0.5f, layer0, cc.configurations[3]->table, want);
  EXPECT_EQ(cc.current.table, want);
}

// A new weight for the same two presets leaves layers_valid set; replacing preset 2 by 3 clears
// it.
TEST_F(ColorCorrectionTest, OnlyANewPairInvalidatesTheLayers) {
  ColorCorrection& cc = make();
  cc.set_layer_param(0.5f, 1, 2, 0);
  cc.update(-1);
  ASSERT_TRUE(cc.layers_valid);
  cc.set_layer_param(0.9f, 1, 2, 0);
  EXPECT_TRUE(cc.layers_valid);
  cc.set_layer_param(0.9f, 1, 3, 0);
  EXPECT_FALSE(cc.layers_valid);
}

// Preset 5 is named as the target but a negative weight ignores it: its table is not even built,
// and applied_to records -1. The bloom settings of preset 4 take effect along with its table.
TEST_F(ColorCorrectionTest, NegativeWeightShowsFromAlone) {
  ColorCorrection& cc = make();
  cc.get_param(4, 0) = param([](auto& p) { p.colorize = true; });
  cc.get_bloom(4).power = 3.0f;
  cc.set_layer_param(-1.0f, 4, 5, 0);
  const int before = handle(cc).volume_uploads;
  cc.update(0);
  EXPECT_EQ(handle(cc).volume_uploads, before + 1);
  EXPECT_EQ(handle(cc).volume_texels, cc.configurations[4]->table);
  EXPECT_NE(cc.configurations[4]->table, cc.configurations[0]->table);
  EXPECT_TRUE(cc.configurations[5]->table.empty());
  EXPECT_FLOAT_EQ(var("vg_post_process_bloom_power"), 3.0f);
  EXPECT_EQ(cc.applied_from, 4);
  EXPECT_EQ(cc.applied_to, -1);
  // Shown already: nothing again.
  cc.update(0);
  EXPECT_EQ(handle(cc).volume_uploads, before + 1);
}

// update(1) shows layer 1 by itself. Repeating it with the same weight uploads nothing, while
// moving from 0.25 to 0.75 blends anew between presets 0 and 6.
TEST_F(ColorCorrectionTest, SingleLayerBlendsOnAWeightChange) {
  ColorCorrection& cc = make();
  cc.get_param(6, 0) = param([](auto& p) { p.sat = -1.0f; });
  cc.set_layer_param(0.25f, 0, 6, 1);
  const int before = handle(cc).volume_uploads;
  cc.update(1);
  cc.update(1);
  EXPECT_EQ(handle(cc).volume_uploads, before + 1);
  cc.set_layer_param(0.75f, 0, 6, 1);
  cc.update(1);
  EXPECT_EQ(handle(cc).volume_uploads, before + 2);
  ColorLookupTable want;
  blend_color_lookup_tables(0.75f, cc.configurations[0]->table, cc.configurations[6]->table, want);
  EXPECT_EQ(handle(cc).volume_texels, want);
}

// After a failed upload the records must not claim that the mix is on screen. They go to layer 0
// and step -1, which do not match the requested mix, so the next update uploads again instead of
// treating the work as done.
TEST_F(ColorCorrectionTest, FailedUploadMakesTheNextUpdateUploadAgain) {
  ColorCorrection& cc = make();
  cc.set_layer_param(0.5f, 1, 2, 0);
  cc.set_layer_mix(0.5f);
  handle(cc).fail_update_volume = true;
  cc.update(-1);
  EXPECT_EQ(cc.applied_layer, 0);
  EXPECT_EQ(cc.applied_step, -1);
  EXPECT_FALSE(cc.layers_valid);
  handle(cc).fail_update_volume = false;
  const int before = handle(cc).volume_uploads;
  cc.update(-1);
  EXPECT_EQ(handle(cc).volume_uploads, before + 1);
  EXPECT_EQ(cc.applied_layer, -1);
}

TEST_F(ColorCorrectionTest, FailedTextureLeavesItDisabledWithBloom) {
  RecordingLogger logger;
  // Has to be set before make(), which is when the texture is created.
  renderer->fail_create_volume = true;
  ColorCorrection& cc = make();
  int errors = 0;
  for (const RecordingLogger::Call& call : logger.take()) {
    // Adds 1 for each call that matches in message, module and level, so an error logged twice
    // fails the check below as well.
    errors += call.message == "Error creating color correction texture" &&
              call.module == "ColorCorrection" && call.level == Logger::ERROR_MINOR;
  }
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(cc.enabled);
  EXPECT_TRUE(renderer->global_textures.empty());
  EXPECT_TRUE(vars->is_var("vg_post_process_bloom_power"));
  EXPECT_TRUE(renderer->global_vectors.count("BloomColor0"));
  EXPECT_TRUE(cc.configurations[0]->table.empty());
  // The variables still allow colour correction, but without a texture it must stay off.
  cc.update_enabled();
  EXPECT_FALSE(cc.enabled);
}

// Layer 2 is published as BloomColor2. Red 255 counts as 1.0 and is multiplied by the intensity 2,
// giving 2. Alpha is scaled the same way: it is 255 when not given, hence the 2 in the last place.
TEST_F(ColorCorrectionTest, BloomColourIsColourTimesIntensity) {
  ColorCorrection& cc = make();
  EXPECT_EQ(renderer->global_textures.count("ColorCorrectionCube"), 1u);
  EXPECT_EQ(renderer->global_textures["ColorCorrectionCube"].get(), cc.texture.get());
  EXPECT_EQ(cc.texture->get_state(), TextureHandle::RENDERER_OWNED);
  BloomSettings& bloom = cc.get_bloom(7);
  bloom.layer_colors[2] = RGBA_Color(255, 0, 0);
  bloom.layer_intensities[2] = 2.0f;
  bloom.intensity_factor = 0.75f;
  cc.apply_bloom_options(7);
  const std::array<float, 4> got = renderer->global_vectors["BloomColor2"];
  const float want[4] = {2, 0, 0, 2};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;
  EXPECT_FLOAT_EQ(var("vg_post_process_bloom_intensity_factor"), 0.75f);
}

TEST_F(ColorCorrectionTest, SkyBloomStaysWithinItsLimits) {
  struct Case {
    float global, factor, want;
  };
  // The result is the global value times the factor, held within 0 to 4: 1 * 10 stops at 4, 2 * -1
  // at 0, and 2 * 0.5 gives 1. A factor that is not a number counts as 0.
  const Case cases[] = {{1.0f, 10.0f, 4.0f},
                        {2.0f, -1.0f, 0.0f},
                        {2.0f, 0.5f, 1.0f},
                        {1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  ColorCorrection& cc = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    vars->set_float_var("vg_skydome_global_bloom", c.global);
    cc.set_sky_bloom(c.factor);
    EXPECT_FLOAT_EQ(var("vg_skydome_bloom"), c.want);
  }
}

// Below shader model 3 the object exists but stays inert: no texture, no global vector, no
// registered variable and no default table, and later calls on it do nothing. The model is lowered
// before make() because creation depends on it.
TEST_F(ColorCorrectionTest, BelowShaderModel3NothingHappens) {
  renderer->shader_model = 2;
  renderer->clear_calls();
  ColorCorrection& cc = make();
  cc.set_layer_param(0.5f, 1, 2, 0);
  cc.update(-1);
  cc.update(0);
  cc.apply_bloom_options(3);
  EXPECT_FALSE(cc.enabled);
  EXPECT_FALSE(cc.texture);
  EXPECT_TRUE(
      renderer->call_names({"new_texture_record", "set_global_texture", "set_global_vector"})
          .empty());
  EXPECT_FALSE(vars->is_var("vg_post_process_bloom_power"));
  EXPECT_FALSE(vars->is_var("vg_skydome_bloom"));
  EXPECT_TRUE(cc.configurations[0]->table.empty());
}

// Valid slots are 0 to 79, params 0 to 3 and layers 0 and 1. A bad index prints an assertion text
// and execution goes on, so the accessors still have to return something writable; writes such as
// get_param(80, 0).enabled = true must not reach a real preset.
TEST_F(ColorCorrectionTest, IndexOutOfRangeReportsAndChangesNothing) {
  ColorCorrection& cc = make();
  cc.set_layer_param(0.5f, 1, 2, 0);
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"set_name 80", [&] { cc.set_name(80, "x"); }},
      {"set_name -1", [&] { cc.set_name(-1, "x"); }},
      {"mark_dirty -2", [&] { cc.mark_dirty(-2); }},
      {"build 80", [&] { cc.build_lookup_table(80); }},
      {"apply -2", [&] { cc.apply_bloom_options(-2); }},
      {"param of 80", [&] { cc.get_param(80, 0).enabled = true; }},
      {"param number 4", [&] { cc.get_param(1, 4).enabled = true; }},
      {"bloom of -2", [&] { cc.get_bloom(-2).power = 9.0f; }},
      {"name of 80", [&] { EXPECT_EQ(cc.get_name(80), ""); }},
      {"layer from 80", [&] { cc.set_layer_param(0.1f, 80, 1, 0); }},
      {"layer 2", [&] { cc.set_layer_param(0.1f, 3, 4, 2); }},
      {"update 2", [&] { cc.update(2); }},
      {"blend to -2", [&] { cc.blend_configurations(0.5f, 1, -2); }},
      {"four with 80", [&] { cc.blend_four_configurations(0.5f, 0.5f, 0.5f, 1, 2, 3, 80); }},
  };
  const int uploads = handle(cc).volume_uploads;
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    call();
    const std::string text = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so the text must begin with "ASSERT: ".
    EXPECT_EQ(text.rfind("ASSERT: ", 0), 0u) << text;
    EXPECT_NE(text.find(" | "), std::string::npos);
    EXPECT_NE(text.find("color_correction"), std::string::npos) << text;
    for (int32_t slot = 0; slot < 80; ++slot) {
      const ColorCorrectionConfiguration& c = *cc.configurations[slot];
      ASSERT_EQ(c.name, slot == 0 ? "default" : "preset " + std::to_string(slot));
      ASSERT_FALSE(c.params[0].enabled);
      ASSERT_FLOAT_EQ(c.bloom.power, 1.0f);
    }
    EXPECT_EQ(cc.layer_from[0], 1);
    EXPECT_EQ(cc.layer_to[0], 2);
    EXPECT_FLOAT_EQ(cc.layer_weight[0], 0.5f);
    // Slot 0 is left out because the default's table was already built at creation. A table in
    // another slot would mean that a rejected call had built it.
    for (int32_t slot = 1; slot < 80; ++slot) ASSERT_TRUE(cc.configurations[slot]->table.empty());
  }
  EXPECT_EQ(handle(cc).volume_uploads, uploads);
}

// A device reset loses the texture contents, so the signal must send the current table again
// without rebuilding it. The bloom power is changed directly in current to show that the settings
// applied again come from there, not from preset 2.
TEST_F(ColorCorrectionTest, ResourcesResetUploadsTheCurrentTableAgain) {
  ColorCorrection& cc = make();
  cc.get_param(2, 0) = param([](auto& p) { p.gamma = 2.0f; });
  cc.blend_configurations(1.0f, 0, 2);
  cc.current.bloom.power = 5.0f;
  const int before = handle(cc).volume_uploads;
  renderer->resources_reset.emit();
  EXPECT_EQ(handle(cc).volume_uploads, before + 1);
  EXPECT_EQ(handle(cc).volume_texels, cc.current.table);
  EXPECT_FLOAT_EQ(var("vg_post_process_bloom_power"), 5.0f);
  // Released with its renderer's resources; the signal reaches nothing then.
  renderer->release_resources();
  EXPECT_FALSE(renderer->color_correction);
  renderer->resources_reset.emit();
}

TEST_F(ColorCorrectionTest, BlendOfFourGoesThroughBothLayerTables) {
  ColorCorrection& cc = make();
  cc.get_param(1, 0) = param([](auto& p) { p.hue = 0.5f; });
  cc.get_param(3, 0) = param([](auto& p) { p.colorize = true; });
  cc.get_bloom(2).power = 3.0f;
  // The weights are for presets 1 to 2, between the two pairs, and for presets 3 to 4, in that
  // order.
  cc.blend_four_configurations(0.5f, 0.25f, 1.0f, 1, 2, 3, 4);
  ColorLookupTable ab, cd, want;
  blend_color_lookup_tables(0.5f, cc.configurations[1]->table, cc.configurations[2]->table, ab);
  blend_color_lookup_tables(1.0f, cc.configurations[3]->table, cc.configurations[4]->table, cd);
  blend_color_lookup_tables(0.25f, ab, cd, want);
  EXPECT_EQ(cc.layer_tables[0], ab);
  EXPECT_EQ(cc.layer_tables[1], cd);
  EXPECT_EQ(cc.current.table, want);
  // Bloom blends in the same tree but without byte rounding: presets 1 and 2 give (1 + 3) / 2 = 2,
  // presets 3 and 4 give 1, and 2 * 0.75 + 1 * 0.25 = 1.75.
  EXPECT_FLOAT_EQ(cc.current.bloom.power, 1.75f);
}

// ---- The file.

class ColorCorrectionFileTest : public ColorCorrectionTest {
 protected:
  void SetUp() override {
    ColorCorrectionTest::SetUp();
    // The file path is relative, so the working folder moves to a temporary one before anything is
    // read or written. The shaders folder is created by hand because opening an output stream
    // creates no folders.
    guard = std::make_unique<WorkingFolderGuard>(temp.path());
    std::filesystem::create_directory("shaders");
  }
  void TearDown() override {
    guard.reset();
    ColorCorrectionTest::TearDown();
  }
  static void write_file(const std::string& text) {
    std::ofstream(ColorCorrection::kFilePath, std::ios::binary) << text;
  }
  static std::string read_file() {
    std::ifstream in(ColorCorrection::kFilePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string document(const std::string& configurations) {
    return "<?xml version=\"1.0\" ?>\n<color_correction_configurations>\n" + configurations +
           "</color_correction_configurations>\n";
  }

  // Declared before guard, so it is destroyed after it: the working folder is restored before the
  // temporary one goes away.
  TempDir temp;
  std::unique_ptr<WorkingFolderGuard> guard;
};

TEST_F(ColorCorrectionFileTest, SaveThenLoadGivesTheSameConfigurations) {
  ColorCorrection& first = make();
  // Every byte value appears among the layer colour channels.
  int byte = 0;
  for (int32_t slot = 1; slot < 80; ++slot) {
    // The angle brackets, ampersand and quotes have to be escaped in XML and restored on loading.
    first.set_name(slot, "grade <" + std::to_string(slot) + "> & \"co\"");
    for (int n = 0; n < 4; ++n) {
      ColorCorrectionParam& p = first.get_param(slot, n);
      p.enabled = (slot + n) % 2 == 0;
      p.colorize = (slot + n) % 3 == 0;
      // The values used here are short binary fractions, such as 0.0625, which six decimals write
      // exactly. That is why the comparison after loading can ask for equality without tolerance.
      p.opacity = 0.25f * n;
      p.contrast = 1.5f;
      p.brightness = -0.125f;
      p.gamma = 2.0f + slot;
      p.hue = 0.5f;
      p.sat = -0.75f;
      p.lum = 0.0625f * n;
    }
    BloomSettings& bloom = first.get_bloom(slot);
    bloom.add_smooth_factor = 0.5f;
    bloom.intensity_factor = 2.0f;
    bloom.intensity_factor_add_smooth = 3.0f;
    bloom.luminance_threshold = 0.25f;
    bloom.luminance_threshold_nocc = 0.375f;
    bloom.luminance_threshold_range = 0.125f;
    bloom.power = static_cast<float>(slot);
    bloom.scale_up_factor = 4.0f;
    bloom.sky_factor = 0.75f;
    for (int i = 0; i < 4; ++i) {
      bloom.layer_colors[i] =
          RGBA_Color(byte % 256, (byte + 1) % 256, (byte + 2) % 256, (byte + 3) % 256);
      byte += 4;
      bloom.layer_intensities[i] = 0.5f * i;
    }
  }
  ASSERT_TRUE(first.save());

  const std::string text = read_file();
  EXPECT_EQ(text.find("id=\"0\""), std::string::npos);
  size_t at = 0;
  for (int id = 1; id < 80; ++id) {
    // Searching onward from the last hit also proves ascending order, and the closing quote keeps
    // id 1 from matching id 10.
    const size_t next = text.find("<configuration id=\"" + std::to_string(id) + "\"", at);
    ASSERT_NE(next, std::string::npos) << id;
    at = next + 1;
  }
  EXPECT_NE(text.find("power=\"1.000000\""), std::string::npos);

  ColorCorrection second;
  second.load();
  for (int32_t slot = 1; slot < 80; ++slot) {
    SCOPED_TRACE(slot);
    const ColorCorrectionConfiguration& a = *first.configurations[slot];
    const ColorCorrectionConfiguration& b = *second.configurations[slot];
    EXPECT_EQ(a.name, b.name);
    for (int n = 0; n < 4; ++n) {
      const ColorCorrectionParam& p = a.params[n];
      const ColorCorrectionParam& q = b.params[n];
      EXPECT_EQ(p.enabled, q.enabled);
      EXPECT_EQ(p.colorize, q.colorize);
      EXPECT_EQ(
          std::vector<float>({p.opacity, p.contrast, p.brightness, p.gamma, p.hue, p.sat, p.lum}),
          std::vector<float>({q.opacity, q.contrast, q.brightness, q.gamma, q.hue, q.sat, q.lum}));
    }
    EXPECT_EQ(
        std::vector<float>({a.bloom.add_smooth_factor, a.bloom.intensity_factor,
                            a.bloom.intensity_factor_add_smooth, a.bloom.luminance_threshold,
                            a.bloom.luminance_threshold_nocc, a.bloom.luminance_threshold_range,
                            a.bloom.power, a.bloom.scale_up_factor, a.bloom.sky_factor}),
        std::vector<float>({b.bloom.add_smooth_factor, b.bloom.intensity_factor,
                            b.bloom.intensity_factor_add_smooth, b.bloom.luminance_threshold,
                            b.bloom.luminance_threshold_nocc, b.bloom.luminance_threshold_range,
                            b.bloom.power, b.bloom.scale_up_factor, b.bloom.sky_factor}));
    EXPECT_EQ(a.bloom.layer_colors, b.bloom.layer_colors);
    EXPECT_EQ(a.bloom.layer_intensities, b.bloom.layer_intensities);
  }
  // The default configuration is never written.
  EXPECT_EQ(second.get_name(0), "default");
}

TEST_F(ColorCorrectionFileTest, IdOutOfRangeIsPrintedAndSkipped) {
  write_file(document(
      "<configuration id=\"80\" name=\"far\"><param index=\"0\" enabled=\"1\"/></configuration>\n"
      "<configuration id=\"-1\" name=\"below\"/>\n"));
  ColorCorrection& cc = make();
  // Capturing starts after make(), so the expected text is compared with the output of load alone.
  testing::internal::CaptureStdout();
  cc.load();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "invalid color correction configuration id (80)\n"
            "invalid color correction configuration id (-1)\n");
  for (int32_t slot = 0; slot < 80; ++slot) {
    EXPECT_EQ(cc.get_name(slot), slot == 0 ? "default" : "preset " + std::to_string(slot));
    EXPECT_FALSE(cc.get_param(slot, 0).enabled);
  }
}

// Loading replaces the settings of slot 0 but not its finished table. Only marking the slot dirty
// and building it again brings the new params into the table.
TEST_F(ColorCorrectionFileTest, IdZeroRenamesTheDefaultAndKeepsItsTable) {
  write_file(
      document("<configuration id=\"0\" name=\"dawn\">"
               "<param index=\"0\" enabled=\"1\" colorize=\"1\"/><param/><param/><param/>"
               "<bloom power=\"2.5\"/></configuration>\n"));
  ColorCorrection& cc = make();
  const ColorLookupTable before = cc.configurations[0]->table;
  cc.load();
  EXPECT_EQ(cc.get_name(0), "dawn");
  EXPECT_TRUE(cc.get_param(0, 0).colorize);
  EXPECT_FLOAT_EQ(cc.get_bloom(0).power, 2.5f);
  EXPECT_EQ(cc.configurations[0]->table, before);
  cc.mark_dirty(0);
  cc.build_lookup_table(0);
  EXPECT_NE(cc.configurations[0]->table, before);
  // Grey in, grey out: colorize keeps the lightness of a grey.
  EXPECT_EQ(cc.configurations[0]->table[0], 0u);
}

TEST_F(ColorCorrectionFileTest, UnreadableFileKeepsTheDefaults) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string deep = "<color_correction_configurations>";
  for (int i = 0; i < 300; ++i) deep += "<a>";
  // An empty text stands for a file that is not there, which is why the blank file is written as
  // one space. The old file is removed before each row so that a previous one cannot be read.
  const Case cases[] = {
      {"missing", ""},
      {"not well-formed",
       "<color_correction_configurations><configuration id=\"1\" name=\"x\">"
       "</color_correction_configurations>"},
      {"nested deeper than 256", deep},
      {"empty", " "},
  };
  ColorCorrection& cc = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ColorCorrection::kFilePath);
    if (!c.text.empty()) write_file(c.text);
    RecordingLogger logger;
    cc.load();
    int warnings = 0;
    for (const RecordingLogger::Call& call : logger.take()) {
      warnings += call.message == "Cannot open color_correction.xml, loading defaults.\n" &&
                  call.module == "ColorCorrection" && call.level == Logger::WARNING;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(cc.get_name(1), "preset 1");
  }
}

// While a material loader is set, its copy is used and is read once; the file on disk counts only
// after the loader is taken away.
TEST_F(ColorCorrectionFileTest, TheLoadersCopyWinsOverTheDisk) {
  write_file(document("<configuration id=\"1\" name=\"disk\"/>\n"));
  MemoryMaterialLoader loader;
  loader.files[ColorCorrection::kFilePath] =
      document("<configuration id=\"1\" name=\"archive\"/>\n");
  renderer->material_loader = &loader;
  ColorCorrection& cc = make();
  cc.load();
  EXPECT_EQ(cc.get_name(1), "archive");
  EXPECT_EQ(loader.reads, 1);
  renderer->material_loader = nullptr;
  cc.load();
  EXPECT_EQ(cc.get_name(1), "disk");
}

TEST_F(ColorCorrectionFileTest, ValuesOutsideTheirRangeChangeNothing) {
  // Index 7 is out of range and "x" is not a number, so those elements are skipped whole and do
  // not fall back to their position. In the element for param 1, nan and inf are ignored value by
  // value while hue 0.5 still applies. 1e40 does not fit a float, so sky_factor keeps its default.
  write_file(
      document("<configuration id=\"2\">"
               "<param index=\"7\" enabled=\"1\" contrast=\"3\"/>"
               "<param index=\"1\" enabled=\"1\" contrast=\"nan\" gamma=\"inf\" hue=\"0.5\"/>"
               "<param sat=\"-0.5\"/>"
               "<param index=\"x\" enabled=\"1\"/>"
               "<bloom power=\"nan\" sky_factor=\"1e40\" bloom_layer_color_1_r=\"0.5\"/>"
               "</configuration>\n"));
  ColorCorrection& cc = make();
  cc.load();
  // No name attribute: the name stays.
  EXPECT_EQ(cc.get_name(2), "preset 2");
  EXPECT_FALSE(cc.get_param(2, 0).enabled);
  EXPECT_FLOAT_EQ(cc.get_param(2, 0).contrast, 1.0f);
  EXPECT_TRUE(cc.get_param(2, 1).enabled);
  EXPECT_FLOAT_EQ(cc.get_param(2, 1).contrast, 1.0f);
  EXPECT_FLOAT_EQ(cc.get_param(2, 1).gamma, 1.0f);
  EXPECT_FLOAT_EQ(cc.get_param(2, 1).hue, 0.5f);
  // Without index: its position among the four.
  EXPECT_FLOAT_EQ(cc.get_param(2, 2).sat, -0.5f);
  EXPECT_FALSE(cc.get_param(2, 3).enabled);
  EXPECT_FLOAT_EQ(cc.get_bloom(2).power, 1.0f);
  EXPECT_FLOAT_EQ(cc.get_bloom(2).sky_factor, 1.0f);
  // Absent channels keep theirs.
  EXPECT_EQ(cc.get_bloom(2).layer_colors[1], RGBA_Color(127, 255, 255, 255));
}

}  // namespace
