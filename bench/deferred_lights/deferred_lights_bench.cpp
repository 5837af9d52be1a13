/*
 * Times the drawing of 50 point lights by DeferredLightsCustomRenderer against bare copies of one
 * of its template instances. Both benchmarks build the same Scene, which sets up a recording
 * renderer, in-memory shaders, a camera and the lights before it creates the custom renderer. Each
 * then checks that the templates exist, and reports an error instead of a time if they do not.
 * Setup stays outside the timed loops.
 */
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "game_engine/environment/deferred_lights_custom_renderer.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/memory_shader.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr int kLights = 50;

// The recording back end with both light shaders and a view of 50 point
// lights.
struct Scene {
  Scene() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    renderer->set_material_loader(&loader);
    for (const char* name : {"PP.DeferredShading", "PP.DeferredLighting"}) {
      auto shader = CountedPtr<MemoryShader>::adopt(new MemoryShader(
          name,
          {"local_light_pos", "local_light_color", "local_light_parameters", "clipping_plane_count",
           "clipping_planes", "flickering_state", "DeferredActivePointLight"}));
      // Matched to the names above by position: the fourth, clipping_plane_count, is an int, and
      // the fifth, clipping_planes, a vector. A name added or moved there needs the same change
      // here.
      shader->parameter_kinds = {PARAM_VECTOR, PARAM_VECTOR, PARAM_VECTOR, PARAM_INT,
                                 PARAM_VECTOR, PARAM_INT,    PARAM_INT};
      // A second counted pointer to the same shader: the local one lets go at the end of the pass,
      // and the loader's keeps the shader alive.
      loader.shaders[name] = CountedPtr<IShader>(shader.get());
    }
    auto view = CountedPtr<FrameState>::adopt(new FrameState());
    view->cameras[0] = CountedPtr<Camera>::adopt(new Camera());
    renderer->current_camera = view;
    renderer->frame_lights = CountedPtr<LightSet>::adopt(new LightSet());
    // Sized before the loop because the light set is given the addresses of the elements; growing
    // the vector later could move them.
    lights.resize(kLights);
    for (int i = 0; i < kLights; ++i) {
      lights[i].set_type(Light::POINT);
      lights[i].position = {static_cast<float>(i), 0.0f, 0.0f};
      lights[i].range_start = 1.0f;
      lights[i].range_end = 5.0f;
      renderer->frame_lights->add(&lights[i], IDENTITY, 0);
    }
    // The result is not kept: the lookup by name below relies on construction having registered
    // the object with the renderer. If it finds nothing, deferred is null, which both benchmarks
    // test.
    new DeferredLightsCustomRenderer();
    deferred = dynamic_cast<DeferredLightsCustomRenderer*>(
        renderer->find_custom_renderer(DeferredLightsCustomRenderer::kName));
  }
  ~Scene() {
    // This body runs before the members are destroyed, so the custom renderer's entry is erased
    // while the lights and the loader still exist.
    renderer->custom_renderers.erase(DeferredLightsCustomRenderer::kName);
    renderer->set_material_loader(nullptr);
  }

  QuietGlobalVars vars;
  // Declared before the renderer, so it is destroyed after it.
  MemoryMaterialLoader loader;
  std::unique_ptr<Renderizer> renderer;
  std::vector<Light> lights;
  DeferredLightsCustomRenderer* deferred = nullptr;
};

}  // namespace

// One draw of 50 local lights: a record (operation clone, material copy,
// instance copy, parameter look-ups and values) per light.
static void BM_DeferredLightsRender(benchmark::State& state) {
  Scene scene;
  if (!scene.deferred || !scene.deferred->has_templates()) {
    state.SkipWithError("no light templates");
    return;
  }
  for (auto _ : state) {
    scene.deferred->render(nullptr);
    benchmark::DoNotOptimize(scene.deferred->records.data());
  }
  state.SetItemsProcessed(state.iterations() * kLights);
}
BENCHMARK(BM_DeferredLightsRender);

// The anchor: 50 copies of the template instance with their render states,
// nothing else.
static void BM_TemplateInstanceCopies(benchmark::State& state) {
  Scene scene;
  if (!scene.deferred || !scene.deferred->has_templates()) {
    state.SkipWithError("no light templates");
    return;
  }
  const CustomRenderInstance& source = *scene.deferred->templates[0];
  std::vector<CountedPtr<CustomRenderInstance>> copies;
  // clear() keeps the capacity, so the vector's own storage is allocated once, outside the timing.
  // Releasing the previous pass's 50 copies does fall inside it.
  copies.reserve(kLights);
  for (auto _ : state) {
    copies.clear();
    for (int i = 0; i < kLights; ++i) {
      auto copy = CountedPtr<CustomRenderInstance>::adopt(
          new CustomRenderInstance(source.draw_kind, source.draw_param));
      // Operation and chunk are assigned from the template, while the state is a new object built
      // from the template's, one per copy.
      copy->operation = source.operation;
      copy->chunk = source.chunk;
      copy->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState(*source.state));
      copies.push_back(copy);
    }
    benchmark::DoNotOptimize(copies.data());
  }
  state.SetItemsProcessed(state.iterations() * kLights);
}
BENCHMARK(BM_TemplateInstanceCopies);

ORV_BENCH_RATIO("BM_DeferredLightsRender", "BM_TemplateInstanceCopies", RatioReporter::TIME, 0);
