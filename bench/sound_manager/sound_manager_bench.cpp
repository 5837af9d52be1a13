// The sound manager's stream update with 32 raw streams looping on 32
// sources (OpenAL Soft's null back end): the sound thread's CPU seconds over
// one second of play ("cpu_s"), against the anchor: a plain thread that
// keeps 32 sources of its own playing in the same context with the same
// calls a stream update makes (state, gain, processed buffers refilled and
// queued again), at the same pace (a 1 µs sleep between passes).
#include <sys/types.h>
#include <time.h>

#include <AL/al.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/al_loader.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/network/system_utilities.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/voice_link_lock.h"

namespace {

constexpr int32_t kRate = 22050;
// At 22,050 Hz one buffer of mono 16-bit samples holds 32,768 samples, about 1.49 s of sound, so
// the anchor's three buffers queue about 4.5 s for each source.
constexpr size_t kBufferBytes = 65536;
constexpr int kAnchorBuffers = 3;
constexpr int kStreams = 32;

// A thread's CPU clock from its kernel id (Linux: per-thread, scheduler).
double thread_cpu_seconds(pid_t tid) {
  // The kernel packs the inverted thread id above three type bits. For thread 1000, ~1000 is
  // -1001, shifted left by 3 it is -8008, and with the 6 the clock id becomes -8002.
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
  timespec ts{};
  // The call fails for an id with no live thread; -1 cannot be mistaken for a real reading.
  if (clock_gettime(clock, &ts) != 0) return -1.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double own_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One running sound manager and one block of samples for both benchmarks. The anchor builds its
// own sources, but in the context this manager opened, so it too needs ready() to hold.
class SoundWorld {
 public:
  SoundWorld() {
    // OpenAL Soft reads this variable when it picks its back end, so it has to be set before the
    // sound manager is initialized below. The 1 overrides a value from the user's environment.
    setenv("ALSOFT_DRIVERS", "null", 1);
    register_sound_variables(world.vars, true);
    world.vars.set_int_var("snd_sound_volume", 128);
    world.vars.set_int_var("snd_music_volume", 128);
    world.vars.set_int_var("snd_max_channels", 256);
    // The type has to be registered before initialize_entity asks for it by name.
    world.manager->register_entity_type("sound_manager",
                                        [] { return std::make_unique<SoundManager>(); });
    world.add_recorder("list_manager", 0);
    world.manager->initialize_entity("sound_manager", 0, "sound_manager", nullptr);
    // The pointer is looked up, not owned: the entity goes away with world.system. It may be null,
    // which ready() checks before it asks whether the manager runs.
    manager = static_cast<SoundManager*>(world.manager->get_entity("sound_manager", 0));
    // Mono 16-bit samples, 12 seconds of a quiet saw.
    samples.resize(size_t{kRate} * 2 * 12);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i % 64);
    data.borrow(samples.data(), samples.size());
  }
  ~SoundWorld() {
    world.system.reset();
    close_voice_link();
  }
  bool ready() const { return manager && manager->is_running(); }

  // Members are built in this order and destroyed in reverse, so the lock is taken before the
  // world exists and outlives it, and data goes before the samples it was given.
  VoiceLinkLock voice_lock;
  resource_test::World world;
  SoundManager* manager = nullptr;
  std::vector<uint8_t> samples;
  SoundData data;
};

SoundWorld& sound_world() {
  static SoundWorld shared;
  return shared;
}

// The same sources serve every repetition: a stopped stream fades out
// while its source lives on.
const std::vector<SoundSource*>& sources(SoundWorld& w) {
  // Filled on the first call and kept for the rest of the process. A source that could not be
  // created is left out, so callers compare the size with kStreams.
  static const std::vector<SoundSource*> made = [&w] {
    std::vector<SoundSource*> out;
    for (int i = 0; i < kStreams; ++i) {
      if (SoundSource* source = w.manager->create_sound_source()) out.push_back(source);
    }
    return out;
  }();
  return made;
}

// True once no stream is active, within five seconds.
bool wait_until_quiet(SoundManager& m) {
  for (int i = 0; i < 500 && m.get_active_stream_count() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop also ends when its 500 rounds of 10 ms are used up, so this last read tells a quiet
  // manager from an expired wait.
  return m.get_active_stream_count() == 0;
}

void BM_SoundThreadStreams(benchmark::State& state) {
  SoundWorld& w = sound_world();
  // Zero stands for a world that is not ready. The test below stops at it, so neither sources()
  // nor the wait runs on a null manager.
  const pid_t tid = w.ready() ? w.manager->get_sound_thread_id() : 0;
  if (tid == 0 || sources(w).size() != static_cast<size_t>(kStreams) ||
      !wait_until_quiet(*w.manager)) {
    state.SkipWithError("no sound thread or its sources");
    return;
  }
  for (SoundSource* source : sources(w)) {
    w.manager->play_sound_stream(&w.data, source, SoundRequest::INFINITE_LOOP, 128, true, 1.0f,
                                 kRate, 1);
  }
  // Counted before the timed loop but reported after it, together with the check that the streams
  // stopped.
  const bool all_playing = w.manager->get_active_stream_count() == static_cast<size_t>(kStreams);
  for (auto _ : state) {
    // Lets the cost of starting the streams pass before the first clock reading. The window after
    // it lasts one second, so cpu_s reads as a share of one core: 0.03 is 3 %.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double start = thread_cpu_seconds(tid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["cpu_s"] = thread_cpu_seconds(tid) - start;
  }
  // Read before the streams are stopped, otherwise it would report the fading or finished ones.
  state.counters["streams"] = static_cast<double>(w.manager->get_active_stream_count());
  for (SoundSource* source : sources(w)) w.manager->stop_stream(source);
  // The anchor's runs start with the sound thread idle.
  if (!all_playing || !wait_until_quiet(*w.manager)) {
    state.SkipWithError("the streams did not start or did not stop");
  }
}
// A single iteration, because each one sleeps for more than a second and overwrites cpu_s.
BENCHMARK(BM_SoundThreadStreams)->Iterations(1)->Unit(benchmark::kMillisecond);

// The anchor's streams: N sources, each with its ring of buffers refilled
// from the same samples.
void BM_PlainALStreamThread(benchmark::State& state) {
  SoundWorld& w = sound_world();
  if (!w.ready()) {
    state.SkipWithError("no OpenAL context");
    return;
  }
  struct Stream {
    ALuint source = 0;
    ALuint buffers[kAnchorBuffers] = {};
    size_t cursor = 0;
  };
  std::vector<Stream> streams(static_cast<size_t>(kStreams));
  // One block serves every stream. This thread fills it before the worker starts, and the worker
  // alone does so afterwards; alBufferData has copied the bytes by the time it returns.
  std::vector<uint8_t> scratch(kBufferBytes);
  auto fill = [&](Stream& s, ALuint buffer) {
    // Looping: the read wraps to the start.
    size_t done = 0;
    while (done < kBufferBytes) {
      // The samples take 529,200 bytes. After eight fills the cursor stands at 524,288, so the
      // ninth copies the last 4,912 bytes, wraps to 0 and copies 60,624 more.
      const size_t take = std::min(kBufferBytes - done, w.samples.size() - s.cursor);
      std::memcpy(scratch.data() + done, w.samples.data() + s.cursor, take);
      done += take;
      s.cursor = (s.cursor + take) % w.samples.size();
    }
    al_entry_points.alBufferData(buffer, AL_FORMAT_MONO16, scratch.data(),
                                 static_cast<ALsizei>(kBufferBytes), kRate);
  };
  for (Stream& s : streams) {
    al_entry_points.alGenSources(1, &s.source);
    al_entry_points.alGenBuffers(kAnchorBuffers, s.buffers);
    for (ALuint buffer : s.buffers) fill(s, buffer);
    al_entry_points.alSourceQueueBuffers(s.source, kAnchorBuffers, s.buffers);
    al_entry_points.alSourcePlay(s.source);
  }
  // The two values both threads touch while the worker runs, hence atomic. The streams need no
  // lock, since this thread leaves them alone until the join.
  std::atomic<bool> running{true};
  std::atomic<pid_t> tid{0};
  std::thread worker([&] {
    tid.store(gettid());
    while (running.load()) {
      for (Stream& s : streams) {
        ALint playing = AL_STOPPED;
        // This result is replaced by the second state query below; the call is here for its cost,
        // as part of a stream update.
        al_entry_points.alGetSourcei(s.source, AL_SOURCE_STATE, &playing);
        al_entry_points.alSourcef(s.source, AL_GAIN, 1.0f);
        ALint processed = 0;
        al_entry_points.alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
          ALuint buffer = 0;
          // Hands back the oldest played buffer. It has to leave the queue before it is refilled,
          // since OpenAL rejects new data for a buffer still attached to a source. Queued again at
          // the tail, it keeps the ring in order.
          al_entry_points.alSourceUnqueueBuffers(s.source, 1, &buffer);
          fill(s, buffer);
          al_entry_points.alSourceQueueBuffers(s.source, 1, &buffer);
        }
        ALint queued = 0;
        al_entry_points.alGetSourcei(s.source, AL_BUFFERS_QUEUED, &queued);
        al_entry_points.alGetSourcei(s.source, AL_SOURCE_STATE, &playing);
        // A source that has played its whole queue stops, and queueing more does not restart it.
        // The state is therefore read again after the refills.
        if (playing != AL_PLAYING && queued > 0) al_entry_points.alSourcePlay(s.source);
      }
      sleep_us(1);
    }
  });
  while (tid.load() == 0) std::this_thread::yield();
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double start = thread_cpu_seconds(tid.load());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["cpu_s"] = thread_cpu_seconds(tid.load()) - start;
  }
  running.store(false);
  // The worker uses the streams, the scratch block and the flags by reference, so it must have
  // ended before the sources are deleted and these locals go out of scope.
  worker.join();
  for (Stream& s : streams) {
    al_entry_points.alSourceStop(s.source);
    // Sources go before buffers, because OpenAL refuses to delete a buffer that is still attached
    // to a source.
    al_entry_points.alDeleteSources(1, &s.source);
    al_entry_points.alDeleteBuffers(kAnchorBuffers, s.buffers);
  }
  benchmark::DoNotOptimize(own_cpu_seconds());
}
BENCHMARK(BM_PlainALStreamThread)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Both benchmarks sleep through the same window, so their wall times say little; the CPU seconds
// in the counter are compared instead.
ORV_BENCH_RATIO("BM_SoundThreadStreams", "BM_PlainALStreamThread", RatioReporter::COUNTER, 0,
                "cpu_s");
