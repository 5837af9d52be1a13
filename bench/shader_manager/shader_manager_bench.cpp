// A registered shader asked for by its legacy name, against the least a
// lookup by name must do: find the already resolved name in a
// std::unordered_map<std::string, int> and take the shader at that index of
// a vector. The manager also resolves the alias and asks the renderer for
// the shader by id.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "tests/support/memory_shader.h"
#include "tests/support/recording_renderizer.h"

namespace {

// The legacy names material data uses, each a key of the alias table.
const char* const kLegacyNames[] = {
    "default",
    "diffuse_with_color_mask",
    "diffuse_with_color_mask_grey",
    "environment_mapping",
    "metal_with_scissor",
    "scissor",
    "specular_with_color_mask_grey_two_sided",
    "specular_with_scissor_and_color_mask",
    "specular_with_scissor",
    "water",
};
constexpr size_t kNames = sizeof kLegacyNames / sizeof kLegacyNames[0];

// The manager at shader model 3 on the recording back end, every legacy
// name's shader loaded and registered.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    renderer->shader_model = 3;
    renderer->shader_factory = [] { return CountedPtr<IShader>::adopt(new MemoryShader("", {})); };
    manager = std::make_unique<ShaderManager>();
    for (const char* name : kLegacyNames) manager->get_shader(name);
  }

  std::unique_ptr<RecordingRenderizer> renderer;
  std::unique_ptr<ShaderManager> manager;
};

}  // namespace

static void BM_GetShaderByLegacyName(benchmark::State& state) {
  Setup s;
  size_t i = 0;
  for (auto _ : state) {
    CountedPtr<IShader> shader = s.manager->get_shader(kLegacyNames[i]);
    benchmark::DoNotOptimize(shader.get());
    i = i + 1 == kNames ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetShaderByLegacyName);

static void BM_FindResolvedNameInMap(benchmark::State& state) {
  Setup s;
  std::unordered_map<std::string, int> ids;
  std::vector<CountedPtr<IShader>> shaders;
  std::vector<std::string> resolved;
  for (const char* name : kLegacyNames) {
    resolved.push_back(s.manager->resolve_alias(name));
    ids.emplace(resolved.back(), static_cast<int>(shaders.size()));
    shaders.push_back(s.manager->get_shader(name));
  }
  size_t i = 0;
  for (auto _ : state) {
    auto found = ids.find(resolved[i]);
    CountedPtr<IShader> shader = shaders[static_cast<size_t>(found->second)];
    benchmark::DoNotOptimize(shader.get());
    i = i + 1 == kNames ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindResolvedNameInMap);

ORV_BENCH_RATIO("BM_GetShaderByLegacyName", "BM_FindResolvedNameInMap", RatioReporter::TIME, 0);
