#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/renderizer/bloom_settings.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction_configuration.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction_constants.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction_param.h"
#include "core_engine/graphics/engine3d/renderizer/color_lookup_table.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"

// Colour grading for post-processing: named configurations turned into a
// 32×32×32 lookup table in the renderer's 3D texture "ColorCorrectionCube",
// and their bloom settings pushed into configuration variables and the
// "BloomColor" shader globals. Two blend layers and a mix between them let
// the environment fade between configurations. Below shader model 3 the
// object exists and does nothing.
//
// Index arguments name a configuration, 0 to 79, or -1 for `current` where
// allowed. An index out of range writes an "ASSERT: " line to standard
// error and the operation does nothing; getters then answer a default
// configuration.
//
// Main thread only; created and owned by the renderer.
class ColorCorrection : public sigc::trackable {
 public:
  // File read by load and written by save, relative to the working folder
  // (or the path asked of the material loader).
  static constexpr const char* kFilePath = "shaders/color_correction.xml";

  ColorCorrection();
  ~ColorCorrection();
  ColorCorrection(const ColorCorrection&) = delete;
  ColorCorrection& operator=(const ColorCorrection&) = delete;

  // Rebuilds the table of a dirty configuration while enabled.
  void build_lookup_table(int32_t index);
  // Makes a configuration the visible one: bloom variables, bloom colours
  // and, while enabled, its table uploaded.
  void apply_bloom_options(int32_t index);
  // Layer 0 or 1 blends `from` towards `to` by the weight; a negative
  // weight shows `from` alone.
  void set_layer_param(float weight, int32_t from, int32_t to, int32_t layer);
  void set_layer_mix(float mix) { layer_mix = mix; }
  // -1 shows the mix of both layers, 0 or 1 that layer alone; unchanged
  // inputs cost nothing.
  void update(int32_t which);
  void blend_configurations(float weight, int32_t from, int32_t to);
  void blend_four_configurations(float weight_ab, float mix, float weight_cd, int32_t a, int32_t b,
                                 int32_t c, int32_t d);
  void reset_state();
  void update_enabled();
  void set_sky_bloom(float factor);

  ColorCorrectionParam& get_param(int32_t index, int32_t param);
  BloomSettings& get_bloom(int32_t index);
  const std::string& get_name(int32_t index);
  // 0 to 79 only.
  void set_name(int32_t index, const std::string& name);
  void mark_dirty(int32_t index);
  // Null for an index out of range (reported).
  ColorCorrectionConfiguration* get_configuration(int32_t index);

  // Fills the slots from the file: the material loader's copy first, else
  // the one on disk.
  void load();
  // Writes configurations 1 to 79 to kFilePath on disk; false when the file
  // could not be written.
  bool save() const;

  std::vector<std::unique_ptr<ColorCorrectionConfiguration>> configurations;
  ColorCorrectionConfiguration current;
  std::array<ColorLookupTable, color_correction::kBlendLayers> layer_tables;
  std::array<BloomSettings, color_correction::kBlendLayers> layer_bloom;
  std::array<int32_t, color_correction::kBlendLayers> layer_from{0, 0};
  std::array<int32_t, color_correction::kBlendLayers> layer_to{0, 0};
  std::array<float, color_correction::kBlendLayers> layer_weight{0.0f, 0.0f};
  float layer_mix = 0.0f;
  CSPTextureHandle texture;
  int32_t applied_layer = 0;
  int32_t applied_from = -1;
  int32_t applied_to = -1;
  bool layers_valid = false;
  int32_t applied_step = -1;
  bool enabled = false;

 private:
  // Reports an index out of range: "ASSERT: " + line + " | " + path.
  static void report_index(int line);
  static int32_t shader_model();
  // The configuration of a checked index (-1 is `current`); null reported.
  ColorCorrectionConfiguration* checked(int32_t index, bool allow_current, int line);
  // A neutral configuration that out-of-range getters hand out.
  ColorCorrectionConfiguration& fallback();
  // Table to texture; a failed upload forgets the applied state.
  void upload(const ColorLookupTable& table);
  void read_document(const std::string& text);

  ColorCorrectionConfiguration spare;
};
