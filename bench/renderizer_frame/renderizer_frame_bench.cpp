/*
 * Times three parts of the renderer's work, each beside a plain standard library counterpart:
 * end_frame with queued texture ids and custom renderers, the CPU use of an idle worker thread,
 * and image jobs from queue to stored texture. The renderer cases install a back end factory,
 * create the renderer through it, and call release_resources before it is destroyed.
 * NullRenderizer does next to nothing, so the base class's own cost shows;
 * TextureKeepingRenderizer adds a locked registry that the main thread and the worker share.
 */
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
#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/readers/png_read.h"

namespace {

constexpr int kReleases = 100;
constexpr int kCustomRenderers = 10;

// A back end that does nothing but count what reaches it.
class NullRenderizer : public Renderizer {
 public:
  NullRenderizer() { publish_instance(this); }
  ~NullRenderizer() override {
    // Stopped here and not left to the base destructor: once this object's destructor has ended,
    // virtual calls from the worker would no longer reach this class.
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
    // Swapping under the lock empties the shared queue in one step, so the deletes and virtual
    // calls below run without holding the mutex.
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

// Reads the CPU clock of the given thread, which advances only while that thread runs, so sleeping
// or blocking adds nothing. 2 s and 500000000 ns come back as 2.5; -1.0 means that the thread's
// clock could not be had.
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
    // Gives the worker time to deal with the job before the first reading, so that the second
    // measured below is idle time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double worker_start = thread_cpu_seconds(r->get_handle());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["cpu_s"] = thread_cpu_seconds(r->get_handle()) - worker_start;
  }
  r->release_resources();
}
// One iteration is enough: it lasts over a second, and cpu_s is assigned, not added up, so further
// rounds would only replace the value.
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

constexpr int kImageJobs = 32;
constexpr uint32_t kImageSide = 64;

// A 64 x 64 RGBA picture as PNG bytes.
CountedPtr<Image> small_png() {
  std::vector<uint8_t> pixels(size_t{kImageSide} * kImageSide * 4);
  // One row is 64 * 4 = 256 bytes, and i * 7 alone repeats modulo 256 after 256 bytes, so all rows
  // would be alike; i / 251 shifts the pattern from row to row. At i = 251 the value is 1757 + 1 =
  // 1758, stored as 222.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::unique_ptr<DynamicBuffer> png = png_write_raw(pixels.data(), kImageSide, 4, kImageSide);
  return CountedPtr<Image>::adopt(new Image(png->data, png->size, IMAGE_FORMAT_PNG));
}

// A back end that keeps textures by id; the worker asks it whether an id
// still has one, so the registry is locked.
class TextureKeepingRenderizer : public NullRenderizer {
 public:
  // The worker reads the registry: it stops before the registry goes.
  ~TextureKeepingRenderizer() override { stop_worker(); }
  static Renderizer* create(int, char**) { return new TextureKeepingRenderizer(); }
  uint32_t new_texture_id() override {
    std::lock_guard<std::mutex> hold(mutex);
    // Ids start at 1 and are not reused. The placeholder makes get_texture return a texture for
    // the id at once, so its job is not taken for one whose texture is gone.
    const uint32_t id = next_id++;
    textures[id] = placeholder;
    return id;
  }
  bool set_texture(uint32_t id, const CSPTexture& texture) override {
    std::lock_guard<std::mutex> hold(mutex);
    textures[id] = texture;
    ++set_count;
    return true;
  }
  CSPTexture get_texture(uint32_t id) override {
    std::lock_guard<std::mutex> hold(mutex);
    const auto found = textures.find(id);
    return found == textures.end() ? CSPTexture() : found->second;
  }

  std::mutex mutex;
  std::map<uint32_t, CSPTexture> textures;
  CSPTexture placeholder = CSPTexture::adopt(new Texture());
  uint32_t next_id = 1;
  // Not reset between iterations. BM_ImageJobs reads it without the mutex, which relies on
  // set_texture running on the main thread, inside end_frame.
  uint64_t set_count = 0;
};

// 32 PNG image jobs end to end: queued on the main thread, decoded by the
// renderer's worker, completed into the texture registry by end_frame.
void BM_ImageJobs(benchmark::State& state) {
  Renderizer::set_back_end_factory(&TextureKeepingRenderizer::create);
  std::unique_ptr<Renderizer> made(Renderizer::create_renderer("opengl", 0, nullptr));
  auto* r = static_cast<TextureKeepingRenderizer*>(made.get());
  const CountedPtr<Image> image = small_png();
  uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kImageJobs; ++i) r->queue_job(image, 1);
    // The target grows by 32 per iteration, since set_count is a running total: 32, 64, 96. Each
    // job has to end in set_texture, because end_frame is called until the target is reached.
    expected += kImageJobs;
    while (r->set_count < expected) r->end_frame();
  }
  state.SetItemsProcessed(state.iterations() * kImageJobs);
  made->release_resources();
}
// The decoding is done on the worker thread, so wall time is measured; the main thread's CPU time
// would not include it.
BENCHMARK(BM_ImageJobs)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor: the same decodes on a thread fed through a mutex and a
// condition variable, results handed back through a mutex-guarded deque and
// stored in the same kind of locked registry.
void BM_ImageJobsCondvarThread(benchmark::State& state) {
  const CountedPtr<Image> image = small_png();
  std::mutex registry_mutex;
  std::map<uint32_t, CSPTexture> registry;
  const CSPTexture placeholder = CSPTexture::adopt(new Texture());
  std::mutex job_mutex;
  std::condition_variable job_ready;
  std::deque<std::pair<uint32_t, CountedPtr<Image>>> jobs;
  std::mutex result_mutex;
  std::deque<std::pair<uint32_t, CSPTexture>> results;
  bool stopping = false;
  auto registered = [&](uint32_t id) {
    std::lock_guard<std::mutex> hold(registry_mutex);
    const auto found = registry.find(id);
    return found == registry.end() ? CSPTexture() : found->second;
  };
  std::thread worker([&] {
    for (;;) {
      std::deque<std::pair<uint32_t, CountedPtr<Image>>> taken;
      {
        std::unique_lock<std::mutex> hold(job_mutex);
        // The predicate is tested under job_mutex before sleeping and after each wake, so a
        // notification sent while the worker was busy is not lost.
        job_ready.wait(hold, [&] { return stopping || !jobs.empty(); });
        if (stopping) return;
        taken.swap(jobs);
      }
      std::deque<std::pair<uint32_t, CSPTexture>> done;
      for (auto& [id, picture] : taken) {
        if (!registered(id)) continue;
        CSPTexture texture = picture->create_texture(1);
        if (!texture) continue;
        texture->set_persistent(true);
        done.emplace_back(id, std::move(texture));
      }
      std::lock_guard<std::mutex> hold(result_mutex);
      for (auto& entry : done) results.push_back(std::move(entry));
    }
  });
  uint32_t next_id = 1;
  uint64_t expected = 0;
  uint64_t stored = 0;
  for (auto _ : state) {
    for (int i = 0; i < kImageJobs; ++i) {
      const uint32_t id = next_id++;
      {
        // Registered before the job is queued, as the worker drops a job whose id it cannot find.
        std::lock_guard<std::mutex> hold(registry_mutex);
        registry[id] = placeholder;
      }
      {
        std::lock_guard<std::mutex> hold(job_mutex);
        jobs.emplace_back(id, image);
      }
      job_ready.notify_one();
    }
    expected += kImageJobs;
    while (stored < expected) {
      std::deque<std::pair<uint32_t, CSPTexture>> ready;
      {
        std::lock_guard<std::mutex> hold(result_mutex);
        ready.swap(results);
      }
      for (auto& [id, texture] : ready) {
        // registered locks registry_mutex itself and has let go of it on return. It must be called
        // before the next line takes the same mutex, which is not recursive.
        if (!registered(id)) continue;
        std::lock_guard<std::mutex> hold(registry_mutex);
        registry[id] = std::move(texture);
        ++stored;
      }
    }
  }
  {
    // Set under job_mutex so that the worker cannot miss it between testing its predicate and
    // going to sleep.
    std::lock_guard<std::mutex> hold(job_mutex);
    stopping = true;
  }
  job_ready.notify_one();
  // The worker uses this function's locals by reference, so it must end before they are destroyed.
  // By now each queued job has been stored, so stopping drops none.
  worker.join();
  state.SetItemsProcessed(state.iterations() * kImageJobs);
}
BENCHMARK(BM_ImageJobsCondvarThread)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_EndFrame", "BM_EndFramePlain", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ImageJobs", "BM_ImageJobsCondvarThread", RatioReporter::TIME, 0);
// Both cases last about a second by design, so their times say nothing; the ratio is taken from
// cpu_s instead.
ORV_BENCH_RATIO("BM_IdleWorkerCpu", "BM_CondvarWaiterCpu", RatioReporter::COUNTER, 2.0, "cpu_s");
