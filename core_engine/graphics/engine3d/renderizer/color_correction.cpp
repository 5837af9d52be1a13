/*
 * Blends the lookup tables and bloom settings of stored configurations into `current` and hands
 * results to the renderer. set_layer_param only records inputs; update turns them into tables and
 * calls apply_bloom_options, which writes the variables and shader globals and uploads the table.
 * build_lookup_table makes a table from its params and has to run before that table is blended or
 * applied. The applied_ fields remember what was last shown, so that update can return early.
 * Bloom needs only shader model 3, while table work also needs `enabled`.
 */
#include "core_engine/graphics/engine3d/renderizer/color_correction.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"

namespace {

using namespace color_correction;

constexpr const char* kModule = "ColorCorrection";
constexpr int32_t kRendererOwnedState = TextureHandle::RENDERER_OWNED;

float float_var_or(const char* name, float fallback) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name) ? vars->get_float_var(name) : fallback;
}

int int_var_or(const char* name, int fallback) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name) ? vars->get_int_var(name) : fallback;
}

void set_float_var(const char* name, float value) {
  if (GlobalVars* vars = GlobalVars::get_instance()) vars->set_float_var(name, value);
}

// vg_skydome_global_bloom × factor, within 0 and the limit.
void set_sky_bloom_var(float factor) {
  // The product is read from one variable and stored in another, so repeated calls do not
  // compound. Not a number fails the comparison with 0 and gives 0.
  float value = float_var_or("vg_skydome_global_bloom", kSkyGlobalBloomDefault) * factor;
  value = value > 0.0f ? std::min(value, kSkyBloomLimit) : 0.0f;
  set_float_var("vg_skydome_bloom", value);
}

// The weight or mix as the step that update compares.
int32_t quantised(float weight) {
  return color_blend_step(weight);
}

}  // namespace

ColorCorrection::ColorCorrection() {
  Renderizer* renderer = Renderizer::get_instance();
  // A missing renderer gives shader model 0, so `renderer` is non-null inside the next block.
  // Until update_enabled runs at the end, `enabled` only means that the texture exists, whatever
  // vg_enable_color_correction says.
  enabled = shader_model() > 2;
  if (enabled) {
    texture = renderer->new_texture_record();
    enabled = texture && texture->create_volume(kSteps, kSteps, kSteps);
    if (enabled) {
      renderer->set_global_texture("ColorCorrectionCube", texture);
    } else {
      texture.reset();
      log_message("Error creating color correction texture", kModule, Logger::ERROR_MINOR, __FILE__,
                  __LINE__);
    }
  }

  current.name = "current";
  // `current` gets its table from blending. If it were dirty, build_lookup_table(-1) would
  // overwrite the blend with a table made from its params.
  current.dirty = false;
  current.table.assign(kTexels, 0);
  for (ColorLookupTable& table : layer_tables) table.assign(kTexels, 0);

  configurations.resize(kSlotCount);
  configurations[0] = std::make_unique<ColorCorrectionConfiguration>();
  configurations[0]->name = "default";
  // Built before it is applied, since apply_bloom_options uploads a table as it stands and does
  // not rebuild a dirty one.
  build_lookup_table(0);
  apply_bloom_options(0);
  if (enabled) current.table = configurations[0]->table;
  for (int32_t slot = 1; slot < kSlotCount; ++slot) {
    configurations[slot] = std::make_unique<ColorCorrectionConfiguration>();
    configurations[slot]->name = "preset " + std::to_string(slot);
  }

  if (renderer) {
    // Bound through the trackable base: the connection ends with this object.
    renderer->resources_reset.connect(
        sigc::bind(sigc::mem_fun(*this, &ColorCorrection::apply_bloom_options), -1));
  }
  update_enabled();
}

ColorCorrection::~ColorCorrection() = default;

void ColorCorrection::report_index(int line) {
  std::cerr << "ASSERT: " << line << " | " << __FILE__ << std::endl;
}

int32_t ColorCorrection::shader_model() {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer ? renderer->shader_model : 0;
}

ColorCorrectionConfiguration* ColorCorrection::checked(int32_t index, bool allow_current,
                                                       int line) {
  if (index == -1 && allow_current) return &current;
  if (index < 0 || index >= kSlotCount) {
    report_index(line);
    return nullptr;
  }
  return configurations[index].get();
}

ColorCorrectionConfiguration& ColorCorrection::fallback() {
  // Reset on each call, so values written through an earlier reference do not reach the next
  // caller. All these references share the one spare object.
  spare = ColorCorrectionConfiguration();
  return spare;
}

ColorCorrectionConfiguration* ColorCorrection::get_configuration(int32_t index) {
  return checked(index, true, __LINE__);
}

void ColorCorrection::build_lookup_table(int32_t index) {
  ColorCorrectionConfiguration* config = checked(index, true, __LINE__);
  // While disabled the dirty flag is left set, so the rebuild is postponed and not lost.
  if (!enabled || !config || !config->dirty) return;
  config->dirty = false;
  build_color_lookup_table(config->params, config->table);
}

void ColorCorrection::upload(const ColorLookupTable& table) {
  if (!texture || !texture->update_volume(table.data())) reset_state();
}

void ColorCorrection::apply_bloom_options(int32_t index) {
  ColorCorrectionConfiguration* config = checked(index, true, __LINE__);
  if (shader_model() < 3 || !config) return;
  const BloomSettings& bloom = config->bloom;
  set_float_var("vg_post_process_bloom_add_smooth_factor", bloom.add_smooth_factor);
  set_float_var("vg_post_process_bloom_intensity_factor", bloom.intensity_factor);
  set_float_var("vg_post_process_bloom_intensity_factor_add_smooth",
                bloom.intensity_factor_add_smooth);
  set_float_var("vg_post_process_bloom_luminance_threshold", bloom.luminance_threshold);
  set_float_var("vg_post_process_bloom_luminance_threshold_range", bloom.luminance_threshold_range);
  set_float_var("vg_post_process_bloom_power", bloom.power);
  set_float_var("vg_post_process_bloom_scale_up_factor", bloom.scale_up_factor);
  set_sky_bloom_var(bloom.sky_factor);
  if (Renderizer* renderer = Renderizer::get_instance()) {
    for (int32_t i = 0; i < kBloomLayers; ++i) {
      const RGBA_Color& colour = bloom.layer_colors[i];
      const float intensity = bloom.layer_intensities[i];
      const std::string name = "BloomColor" + std::to_string(i);
      // The colour channels have the layer's intensity multiplied in, and the fourth component
      // carries the bare intensity in place of the colour's alpha.
      renderer->set_global_vector(name.c_str(), colour.red * kByteToFraction * intensity,
                                  colour.green * kByteToFraction * intensity,
                                  colour.blue * kByteToFraction * intensity, intensity);
    }
  }
  // An empty table is held back here, because upload hands update_volume a pointer without a size.
  if (enabled && !config->table.empty()) upload(config->table);
}

void ColorCorrection::set_layer_param(float weight, int32_t from, int32_t to, int32_t layer) {
  // A bad layer ends the condition before checked runs and is reported below; a bad slot is
  // reported by checked itself. Either way one line is written and nothing is stored.
  if (layer < 0 || layer >= kBlendLayers || !checked(from, false, __LINE__) ||
      !checked(to, false, __LINE__)) {
    if (layer < 0 || layer >= kBlendLayers) report_index(__LINE__);
    return;
  }
  if (layer_from[layer] != from || layer_to[layer] != to) layers_valid = false;
  layer_from[layer] = from;
  layer_to[layer] = to;
  layer_weight[layer] = weight;
}

void ColorCorrection::update(int32_t which) {
  if (which < -1 || which >= kBlendLayers) {
    report_index(__LINE__);
    return;
  }
  if (which == -1) {
    if (!layers_valid) {
      for (int32_t layer = 0; layer < kBlendLayers; ++layer) {
        ColorCorrectionConfiguration& from = *configurations[layer_from[layer]];
        ColorCorrectionConfiguration& to = *configurations[layer_to[layer]];
        if (layer_weight[layer] >= 0.0f) {
          if (enabled) {
            build_lookup_table(layer_from[layer]);
            build_lookup_table(layer_to[layer]);
            blend_color_lookup_tables(layer_weight[layer], from.table, to.table,
                                      layer_tables[layer]);
          }
          BloomSettings::interpolate(layer_weight[layer], from.bloom, to.bloom, layer_bloom[layer]);
        } else {
          if (enabled) {
            build_lookup_table(layer_from[layer]);
            layer_tables[layer] = from.table;
          }
          layer_bloom[layer] = from.bloom;
        }
      }
      layers_valid = true;
    }
    const int32_t step = quantised(layer_mix);
    if (applied_layer == -1 && applied_step == step) return;
    if (enabled) {
      blend_color_lookup_tables(layer_mix, layer_tables[0], layer_tables[1], current.table);
    }
    BloomSettings::interpolate(layer_mix, layer_bloom[0], layer_bloom[1], current.bloom);
    // Recorded before the upload, so that a failed one (reset_state) makes
    // the next update do the work again.
    applied_step = step;
    applied_layer = -1;
    apply_bloom_options(-1);
    return;
  }

  const int32_t from = layer_from[which];
  const int32_t to = layer_to[which];
  const float weight = layer_weight[which];
  // Written as a negation so that not a number is treated like a negative weight and shows `from`
  // alone.
  if (!(weight >= 0.0f)) {
    if (applied_layer == which && applied_from == from && applied_to == -1) return;
    applied_from = from;
    // set_layer_param never stores -1 in layer_to, so a return to blending cannot match the test
    // further down. After 3 to 7 at weight 0.5, then a negative weight, then 0.5 again, applied_to
    // is -1 and not 7, and the blend is redone although applied_step is the same.
    applied_to = -1;
    applied_layer = which;
    build_lookup_table(from);
    apply_bloom_options(from);
    return;
  }
  const int32_t step = quantised(weight);
  if (applied_layer == which && applied_from == from && applied_to == to && applied_step == step) {
    return;
  }
  applied_from = from;
  applied_to = to;
  applied_step = step;
  applied_layer = which;
  blend_configurations(weight, from, to);
  apply_bloom_options(-1);
}

// Writes only `current`; nothing becomes visible until apply_bloom_options(-1), which update calls
// right after this.
void ColorCorrection::blend_configurations(float weight, int32_t from, int32_t to) {
  ColorCorrectionConfiguration* a = checked(from, false, __LINE__);
  ColorCorrectionConfiguration* b = checked(to, false, __LINE__);
  if (!a || !b) return;
  if (enabled) {
    build_lookup_table(from);
    build_lookup_table(to);
    blend_color_lookup_tables(weight, a->table, b->table, current.table);
  }
  BloomSettings::interpolate(weight, a->bloom, b->bloom, current.bloom);
}

// Leaves its result in `current` as well, for the caller to apply.
void ColorCorrection::blend_four_configurations(float weight_ab, float mix, float weight_cd,
                                                int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t slots[4] = {a, b, c, d};
  ColorCorrectionConfiguration* configs[4] = {};
  // All four slots are checked before anything is written, so one bad index leaves `current` and
  // the layers as they were.
  for (int i = 0; i < 4; ++i) {
    configs[i] = checked(slots[i], false, __LINE__);
    if (!configs[i]) return;
  }
  // The layer tables and blooms no longer hold what the layer params give.
  layers_valid = false;
  const float weights[2] = {weight_ab, weight_cd};
  // Layer 0 blends a with b, layer 1 blends c with d. For a bloom factor of 1, 3, 5 and 7 with
  // both weights 0.5 and a mix of 0.25, the layers give 2 and 6, and the result is 2 × 0.75 + 6 ×
  // 0.25 = 3.
  for (int layer = 0; layer < 2; ++layer) {
    ColorCorrectionConfiguration& from = *configs[layer * 2];
    ColorCorrectionConfiguration& to = *configs[layer * 2 + 1];
    if (enabled) {
      build_lookup_table(slots[layer * 2]);
      build_lookup_table(slots[layer * 2 + 1]);
      blend_color_lookup_tables(weights[layer], from.table, to.table, layer_tables[layer]);
    }
    BloomSettings::interpolate(weights[layer], from.bloom, to.bloom, layer_bloom[layer]);
  }
  if (enabled) blend_color_lookup_tables(mix, layer_tables[0], layer_tables[1], current.table);
  BloomSettings::interpolate(mix, layer_bloom[0], layer_bloom[1], current.bloom);
}

void ColorCorrection::reset_state() {
  // 0 is a real layer, so for update(0) the reset rests on applied_from: -1 matches no slot that
  // set_layer_param accepts. update(1) and update(-1) already differ in applied_layer.
  applied_layer = 0;
  applied_from = -1;
  applied_to = -1;
  layers_valid = false;
  applied_step = -1;
}

void ColorCorrection::update_enabled() {
  // The variable counts as 0 when it is not defined. `enabled` keeps its value until the next
  // call, so a change of the variable has no effect before that.
  enabled = shader_model() >= 3 && int_var_or("vg_enable_color_correction", 0) != 0 && texture &&
            texture->get_state() == kRendererOwnedState;
}

void ColorCorrection::set_sky_bloom(float factor) {
  set_sky_bloom_var(factor);
}

ColorCorrectionParam& ColorCorrection::get_param(int32_t index, int32_t param) {
  ColorCorrectionConfiguration* config = checked(index, true, __LINE__);
  // A bad `param` is handled like a bad index: the caller gets entry 0 of the spare configuration.
  if (config && (param < 0 || param >= kParamCount)) {
    report_index(__LINE__);
    config = nullptr;
  }
  return config ? config->params[param] : fallback().params[0];
}

BloomSettings& ColorCorrection::get_bloom(int32_t index) {
  ColorCorrectionConfiguration* config = checked(index, true, __LINE__);
  return config ? config->bloom : fallback().bloom;
}

const std::string& ColorCorrection::get_name(int32_t index) {
  ColorCorrectionConfiguration* config = checked(index, true, __LINE__);
  return config ? config->name : fallback().name;
}

void ColorCorrection::set_name(int32_t index, const std::string& name) {
  if (ColorCorrectionConfiguration* config = checked(index, false, __LINE__)) config->name = name;
}

void ColorCorrection::mark_dirty(int32_t index) {
  // get_param returns a plain reference and does not set this flag, so a caller that changes a
  // param has to call this for the table to be rebuilt.
  if (ColorCorrectionConfiguration* config = checked(index, true, __LINE__)) config->dirty = true;
}
