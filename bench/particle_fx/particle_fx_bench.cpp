// 50 particle effects of 200 particles stepped and filled into a shared
// dynamic buffer's client copy, against a copy of the same bytes and a bare
// Euler step over the same particles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/particle_system/particle_fx.h"
#include "tests/support/memory_index_buffer.h"
#include "tests/support/memory_vertex_buffer.h"

namespace {

// World clones 50 effects from one prototype and runs each through a first small step, so the
// timed loop starts with effects already under way. The timed loop rewinds the shared fill cursor,
// then steps each effect and writes its quads into the same vertex buffer. The two anchors split
// that work into its memory part and its arithmetic part, each over the same 10,000 particles.
constexpr int kEffects = 50;
constexpr int kParticles = 200;
constexpr uint32_t kBufferVertices = 65536;

struct World {
  World() {
    manager.set_scene_graph(&graph);
    vertices = CountedPtr<VertexBuffer>::adopt(new MemoryVertexBuffer());
    vertices->init(StreamInfo(1, kBufferVertices, 1), nullptr, 0);
    manager.set_quad_buffers(vertices, CountedPtr<IndexBuffer>::adopt(new MemoryIndexBuffer()));
    DynamicDataStruct d;
    d.set_str_var("name", "bench");
    d.set_int_var("max_particle_count", kParticles);
    // The emit count equals the particle maximum, and the interval of 1.0e9 is about 30 million
    // steps of 33 away, so emission belongs to the setup and not to the timed steps.
    d.set_int_var("emit_count_per_step", kParticles);
    d.set_float_var("emit_interval", 1.0e9f);
    d.set_float_var("particle_duration", 0.0f);
    d.set_float_var("speed_y", 0.01f);
    d.set_float_var("speed_rnd_x", 0.01f);
    d.set_float_var("accel_y", -0.00001f);
    d.set_float_var("source_radius", 1.0f);
    Effect::ParticleFX prototype;
    prototype.load(d);
    for (int i = 0; i < kEffects; ++i) {
      effects.push_back(prototype.clone(nullptr, -1));
      effects.back()->start(Effect::CSPReferencePoint(), nullptr, 0.0f);
      // This step runs before timing so that the first emission is not measured.
      effects.back()->process(1.0f);
    }
  }
  // Members are destroyed in reverse order, so the effects go before the manager, the graph and
  // the clock; keep them last.
  ManualClock clock;
  CentralTimer timer;
  GlobalVars vars;
  Scene::ClientSceneGraph graph;
  Effect::FXManager manager;
  CountedPtr<VertexBuffer> vertices;
  std::vector<Effect::CSPEffect> effects;
};

void BM_ParticleStepAndFill(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    // Without the rewind the fills would run on through the buffer: 10,000 quads of four corners
    // take 40,000 vertices, and a second pass would need 80,000 of the 65,536.
    world.manager.set_quad_fill_cursor(0);
    for (auto& effect : world.effects) {
      // The unchecked cast holds because every effect in the world is a clone of a ParticleFX.
      auto* particles = static_cast<Effect::ParticleFX*>(effect.get());
      particles->process(33.0f);
      benchmark::DoNotOptimize(particles->fill_quads(*world.vertices));
    }
  }
}
BENCHMARK(BM_ParticleStepAndFill);

// The anchor of the fill: the same bytes copied, 128 a particle.
void BM_CopyQuadBytes(benchmark::State& state) {
  // 50 * 200 * 128 gives 1,280,000 bytes.
  std::vector<uint8_t> source(static_cast<size_t>(kEffects) * kParticles * 128, 1);
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    for (size_t p = 0; p < static_cast<size_t>(kEffects) * kParticles; ++p) {
      std::memcpy(target.data() + p * 128, source.data() + p * 128, 128);
    }
    // Together these two lines make the copied bytes count as read, so the compiler cannot remove
    // the copy.
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyQuadBytes);

// The anchor of the step: positions and velocities moved by a plain Euler
// step.
void BM_BareEulerStep(benchmark::State& state) {
  struct Point {
    float p[3], v[3], a[3];
  };
  std::vector<Point> points(static_cast<size_t>(kEffects) * kParticles,
                            Point{{0, 0, 0}, {0.01f, 0.01f, 0}, {0, -0.00001f, 0}});
  for (auto _ : state) {
    for (Point& q : points) {
      for (int i = 0; i < 3; ++i) {
        // The velocity moves first and the position uses the new value. In the first step the y
        // velocity goes from 0.01 to 0.00967, and y then rises by about 0.319.
        q.v[i] += q.a[i] * 33.0f;
        q.p[i] += q.v[i] * 33.0f;
      }
    }
    benchmark::DoNotOptimize(points.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareEulerStep);

}  // namespace

ORV_BENCH_RATIO("BM_ParticleStepAndFill", "BM_CopyQuadBytes", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ParticleStepAndFill", "BM_BareEulerStep", RatioReporter::TIME, 0);
