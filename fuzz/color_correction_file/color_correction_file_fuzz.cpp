#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/color_correction.h"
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

bool same(const ColorCorrectionParam& a, const ColorCorrectionParam& b) {
  return a.enabled == b.enabled && a.colorize == b.colorize && a.opacity == b.opacity &&
         a.contrast == b.contrast && a.brightness == b.brightness && a.gamma == b.gamma &&
         a.hue == b.hue && a.sat == b.sat && a.lum == b.lum;
}

}  // namespace

// Input: a colour-correction file from the shader archive or the disk. The
// reader must stay within its slots and params, and the table of every slot
// the input changed must build and upload without a value that is no
// number reaching a conversion (UBSan).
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
  // A table is 32^3 texels: building one for each of up to every slot made
  // an input cost milliseconds. The first two and the last changed slots
  // build theirs; the table code is the same for every slot, and the
  // fuzzer moves any params it wants into those.
  if (changed.size() > 3) changed.erase(changed.begin() + 2, changed.end() - 1);
  for (const int32_t slot : changed) {
    cc.build_lookup_table(slot);
    if (cc.configurations[slot]->table.size() != color_correction::kTexels) std::abort();
    cc.apply_bloom_options(slot);
  }
  return 0;
}
