#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/color_correction.h"
#include "core_engine/graphics/engine3d/renderizer/color_lookup_table.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_renderizer.h"

namespace {

// The recording back end at shader model 3 with colour correction on, its
// material loader serving the input as the colour-correction file.
struct Setup {
  Setup() {
    vars.set_int_var("vg_enable_color_correction", 1, GlobalVars::VAR);
    vars.set_int_var("vg_enable_color_correction", 1);
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    if (!renderer) std::abort();
    renderer->detected_shader_model = 3;
    renderer->shader_model = 3;
    renderer->material_loader = &loader;
    renderer->create_color_correction();
    if (!renderer->color_correction || !renderer->color_correction->enabled) std::abort();
  }
  ~Setup() { renderer->material_loader = nullptr; }

  GlobalVars vars;
  MemoryMaterialLoader loader;
  std::unique_ptr<RecordingRenderizer> renderer;
};

std::string default_name(int32_t slot) {
  return slot == 0 ? "default" : "preset " + std::to_string(slot);
}

// Every fourth step; the step past the end stands for the last.
constexpr uint32_t kSampleStride = 4;

bool same(const ColorCorrectionParam& a, const ColorCorrectionParam& b) {
  return a.enabled == b.enabled && a.colorize == b.colorize && a.opacity == b.opacity &&
         a.contrast == b.contrast && a.brightness == b.brightness && a.gamma == b.gamma &&
         a.hue == b.hue && a.sat == b.sat && a.lum == b.lum;
}

}  // namespace

// Input: a colour-correction file from the shader archive or the disk. The
// reader must stay within its slots and params, and the slots the input
// changed must turn colours into texels (sampled, see below) without a
// value that is no number reaching a conversion (UBSan).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  QuietStdout quiet;
  ColorCorrection& cc = *setup.renderer->color_correction;
  for (int32_t slot = 0; slot < color_correction::kSlotCount; ++slot) {
    *cc.configurations[slot] = ColorCorrectionConfiguration();
    cc.configurations[slot]->name = default_name(slot);
  }
  setup.loader.files[ColorCorrection::kFilePath].assign(reinterpret_cast<const char*>(data), size);
  cc.load();
  const ColorCorrectionParam neutral;
  std::vector<int32_t> changed;
  for (int32_t slot = 0; slot < color_correction::kSlotCount; ++slot) {
    const ColorCorrectionConfiguration& config = *cc.configurations[slot];
    bool named = config.name != default_name(slot);
    for (const ColorCorrectionParam& p : config.params) named = named || !same(p, neutral);
    if (named) changed.push_back(slot);
  }
  // A whole table is 32^3 texels, each through up to four params: the
  // product's size, fixed by its texture, and it cost an input 10 ms. The
  // table is built texel by texel with the same function for every slot, so
  // the first two and the last changed slots run their params on every
  // fourth step of each axis, corners and the grey axis included; the
  // fuzzer moves any params it wants into those slots.
  if (changed.size() > 3) changed.erase(changed.begin() + 2, changed.end() - 1);
  for (const int32_t slot : changed) {
    const auto& params = cc.configurations[slot]->params;
    const auto at = [](uint32_t step) {
      return static_cast<float>(std::min(step, color_correction::kSteps - 1)) /
             color_correction::kStepScale;
    };
    for (uint32_t z = 0; z <= color_correction::kSteps; z += kSampleStride) {
      for (uint32_t y = 0; y <= color_correction::kSteps; y += kSampleStride) {
        for (uint32_t x = 0; x <= color_correction::kSteps; x += kSampleStride) {
          color_lookup_texel(params, at(x), at(y), at(z));
        }
      }
    }
    cc.apply_bloom_options(slot);
  }
  // The input ends holding what it began with: libFuzzer checks for leaks
  // after any input that allocated more than it freed.
  setup.renderer->clear_calls();
  return 0;
}
