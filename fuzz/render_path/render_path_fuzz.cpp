#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system_extension/shader_system/render_path_loader.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/memory_archive.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/memory_shader.h"
#include "tests/support/recording_renderizer.h"

namespace {

const char* const kPath = "render_paths/fuzz.xml";

// Loads only "post" and "scene": a texture parameter "tex", a float
// "scale", techniques "main" and "alt".
class FuzzShader : public MemoryShader {
 public:
  FuzzShader() : MemoryShader("", {"tex", "scale"}) { techniques = {"main", "alt"}; }
  bool load(const char* wanted) override {
    const std::string text = wanted ? wanted : "";
    if (text != "post" && text != "scene") return false;
    name = text;
    std::vector<CountedPtr<MaterialParameter>> parameters = {
        CountedPtr<MaterialParameter>::adopt(new MemoryTextureParameter("tex", -1)),
        CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("scale", 1.0f))};
    default_material =
        CountedPtr<IMaterial>(MemoryMaterial::make(text, std::move(parameters)).get());
    return true;
  }
};

// The recording back end at shader model 3 on a 1280 × 720 screen, a
// shader manager whose source is an archive in memory.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    if (!renderer) std::abort();
    renderer->shader_model = 3;
    renderer->current_mode.width = 1280;
    renderer->current_mode.height = 720;
    renderer->shader_factory = [] { return CountedPtr<IShader>::adopt(new FuzzShader()); };
    auto owned = std::make_unique<MemoryArchive>();
    source = owned.get();
    manager.set_shader_source(std::move(owned));
  }

  GlobalVars vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  ShaderManager manager;
  MemoryArchive* source = nullptr;
};

}  // namespace

// Input: a render path file from the shader archive. Whatever it holds, the
// loader installs only modes the renderer keeps, and its reset leaves the
// renderer with nothing it made.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  QuietStdout quiet;
  setup.source->files[kPath].assign(reinterpret_cast<const char*>(data), size);
  // A third of the inputs load on the fixed-function pipeline.
  setup.renderer->shader_model = size % 3 == 0 ? 0 : 3;
  {
    RenderPathLoader loader;
    const bool loaded = loader.load_render_path(kPath);
    if (!loaded && !loader.get_created_modes().empty()) std::abort();
    for (const std::string& mode : loader.get_created_modes()) {
      if (!setup.renderer->get_render_mode(mode)) std::abort();
    }
    if (setup.renderer->shader_model == 0 && !loader.get_created_templates().empty()) std::abort();
  }
  if (!setup.renderer->modes.empty() || !setup.renderer->targets.empty() ||
      !setup.renderer->templates.empty()) {
    std::abort();
  }
  // The input ends holding what it began with: libFuzzer checks for leaks
  // after any input that allocated more than it freed.
  setup.renderer->clear_calls();
  return 0;
}
