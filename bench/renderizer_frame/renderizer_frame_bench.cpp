#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

namespace {

constexpr int kReleases = 100;
constexpr int kCustomRenderers = 10;

// A back end that does nothing but count what reaches it.
class NullRenderizer : public Renderizer {
 public:
  NullRenderizer() { publish_instance(this); }
  ~NullRenderizer() override {
    stop_worker();
    publish_instance(nullptr);
  }
  static Renderizer* create(int, char**) { return new NullRenderizer(); }

  void delete_texture(uint32_t id) override { benchmark::DoNotOptimize(deleted += id); }
  CountedPtr<VertexBuffer> new_vertex_buffer() override { return {}; }
  CountedPtr<IndexBuffer> new_index_buffer() override { return {}; }
  void reload_back_end_shaders() override {}
  void frame_step() override { ++steps; }
  void apply_display_size(uint32_t, uint32_t) override {}
  void render_frame_to(RenderListSet&) override {}
  uint32_t new_texture_id() override { return 0; }
  uint32_t add_texture(const CSPTexture&) override { return 0; }
  bool set_texture(uint32_t, const CSPTexture&) override { return false; }
  CSPTexture get_texture(uint32_t) override { return {}; }
  CSPTextureHandle get_texture_handle(uint32_t) override { return {}; }

  uint64_t deleted = 0;
  uint64_t steps = 0;
};

class CountingRenderer : public CustomRenderer {
 public:
  explicit CountingRenderer(const std::string& n) : CustomRenderer(n) {}
  void render(RenderPass*) override {}
  void end_frame() override { ++frames; }
  uint64_t frames = 0;
};

void BM_EndFrame(benchmark::State& state) {
  Renderizer::set_back_end_factory(&NullRenderizer::create);
  std::unique_ptr<Renderizer> r(Renderizer::create_renderer("opengl", 0, nullptr));
  for (int i = 0; i < kCustomRenderers; ++i) new CountingRenderer("custom" + std::to_string(i));
  for (auto _ : state) {
    for (int i = 0; i < kReleases; ++i) r->queue_texture_id(static_cast<uint32_t>(i + 1));
    r->end_frame();
  }
  r->release_resources();
}
BENCHMARK(BM_EndFrame);

// The anchor: the same queue and calls with std::mutex, std::deque and a
// loop of virtual calls.
struct Sink {
  virtual ~Sink() = default;
  virtual void end_frame() = 0;
};
struct CountingSink : Sink {
  void end_frame() override { ++frames; }
  uint64_t frames = 0;
};
struct DeleteSink {
  virtual ~DeleteSink() = default;
  virtual void delete_texture(uint32_t id) = 0;
};
struct SummingDelete : DeleteSink {
  void delete_texture(uint32_t id) override { benchmark::DoNotOptimize(deleted += id); }
  uint64_t deleted = 0;
};

void BM_EndFramePlain(benchmark::State& state) {
  std::mutex mutex;
  std::deque<uint32_t> queue;
  std::vector<std::unique_ptr<Sink>> sinks;
  for (int i = 0; i < kCustomRenderers; ++i) sinks.push_back(std::make_unique<CountingSink>());
  std::unique_ptr<DeleteSink> back = std::make_unique<SummingDelete>();
  for (auto _ : state) {
    for (int i = 0; i < kReleases; ++i) {
      std::lock_guard<std::mutex> hold(mutex);
      queue.push_back(static_cast<uint32_t>(i + 1));
    }
    std::deque<uint32_t> taken;
    {
      std::lock_guard<std::mutex> hold(mutex);
      taken.swap(queue);
    }
    for (uint32_t id : taken) back->delete_texture(id);
    for (auto& s : sinks) s->end_frame();
  }
}
BENCHMARK(BM_EndFramePlain);

double thread_cpu_seconds(pthread_t thread) {
  clockid_t clock;
  if (pthread_getcpuclockid(thread, &clock) != 0) return -1.0;
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The idle worker's CPU time over one second ("cpu_s"), against the anchor:
// a thread that waits on a condition variable for that second.
void BM_IdleWorkerCpu(benchmark::State& state) {
  Renderizer::set_back_end_factory(&NullRenderizer::create);
  std::unique_ptr<Renderizer> r(Renderizer::create_renderer("opengl", 0, nullptr));
  for (auto _ : state) {
    // A job for an id without texture: dropped, and the worker idles.
    r->queue_job_with_id(1, CountedPtr<Image>(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double worker_start = thread_cpu_seconds(r->get_handle());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["cpu_s"] = thread_cpu_seconds(r->get_handle()) - worker_start;
  }
  r->release_resources();
}
BENCHMARK(BM_IdleWorkerCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CondvarWaiterCpu(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable cv;
    double waiter_cpu = 0;
    std::thread waiter([&] {
      const double start = thread_cpu_seconds(pthread_self());
      std::unique_lock<std::mutex> hold(mutex);
      cv.wait_for(hold, std::chrono::seconds(1));
      waiter_cpu = thread_cpu_seconds(pthread_self()) - start;
    });
    waiter.join();
    state.counters["cpu_s"] = waiter_cpu;
  }
}
BENCHMARK(BM_CondvarWaiterCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_EndFrame", "BM_EndFramePlain", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_IdleWorkerCpu", "BM_CondvarWaiterCpu", RatioReporter::COUNTER, 2.0, "cpu_s");
