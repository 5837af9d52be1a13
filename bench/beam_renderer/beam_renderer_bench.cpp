// 200 beams queued and copied into the beam renderer's shared buffers per
// frame, against a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/config/global_vars.h"
#include "game_engine/fx_system/beam_fx/beam_effect_renderer.h"
#include "game_engine/fx_system/beam_fx/beam_fx.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr int kBeams = 200;

// The recording back end's memory buffers under the renderer, and 200
// started beams of two ribbons pairs of 32 steps (256 vertices, 744
// indices each).
struct World {
  World() {
    RecordingRenderizer::install_factory();
    back_end.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    if (!back_end) std::abort();
    // The registry holds the creator's reference.
    renderer = new Effect::BeamEffectRenderer();
    Effect::BeamDescriptor d;
    d.beam_count = 2;
    d.step_count = 32;
    auto source = Effect::CSPReferencePoint::adopt(new Effect::CReferencePoint(1.0f));
    auto target = Effect::CSPReferencePoint::adopt(new Effect::CReferencePoint(1.0f));
    for (int i = 0; i < kBeams; ++i) {
      Effect::CSPEffect made = Effect::BeamFX::create(nullptr, -1);
      auto* beam = static_cast<Effect::BeamFX*>(made.get());
      beam->setup(&d, {});
      beam->start_between(source, target);
      renderer->attach(*beam);
      beams.push_back(made);
      bytes += beam->get_vertices().size() * sizeof(BeamVertex) + beam->get_indices().size() * 2;
    }
  }
  ~World() { beams.clear(); }

  GlobalVars vars;
  std::unique_ptr<RecordingRenderizer> back_end;
  Effect::BeamEffectRenderer* renderer = nullptr;
  std::vector<Effect::CSPEffect> beams;
  size_t bytes = 0;
};

World& world() {
  static World made;
  return made;
}

void BM_BeamFrameCopy(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    for (const Effect::CSPEffect& beam : w.beams) {
      w.renderer->queue_beam(*static_cast<Effect::BeamFX*>(beam.get()));
    }
    w.renderer->render(nullptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BeamFrameCopy);

// The anchor: the same vertex and index bytes copied in one go.
void BM_CopyBeamBytes(benchmark::State& state) {
  const size_t bytes = world().bytes;
  std::vector<uint8_t> source(bytes, 1);
  std::vector<uint8_t> target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyBeamBytes);

}  // namespace

ORV_BENCH_RATIO("BM_BeamFrameCopy", "BM_CopyBeamBytes", RatioReporter::TIME, 0);
