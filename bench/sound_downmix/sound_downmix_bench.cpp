// The mono downmix that every decoder runs over a positioned stereo chunk
// before OpenAL gets it, against copying the same chunk with memcpy: the
// downmix reads every byte once and writes half of them in place, so the
// copy is the least any pass over the chunk costs.
#include <AL/al.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_stream.h"

namespace {

// snd_buffer_size's default: the bytes decoded into one OpenAL buffer.
constexpr int32_t kChunkBytes = 65536;

// A stream with nothing to decode: only its downmix runs. Without a sound
// manager it has no source, which the downmix does not need.
class IdleStream : public SoundStream {
 public:
  explicit IdleStream(const SoundRequest& request) : SoundStream(request) {}
  bool fill_buffer(ALuint) override { return false; }
  void seek(double) override {}
  double tell() override { return 0.0; }
};

std::vector<int16_t> stereo_chunk() {
  std::vector<int16_t> samples(kChunkBytes / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>((i * 7919) & 0xFFFF);
  }
  return samples;
}

void BM_Downmix_Ours(benchmark::State& state) {
  SoundRequest request;
  request.spatial = true;
  IdleStream stream(request);
  std::vector<int16_t> samples = stereo_chunk();
  for (auto _ : state) {
    ALenum format = AL_FORMAT_STEREO16;
    int32_t bytes = kChunkBytes;
    stream.downmix_to_mono(samples.data(), format, bytes);
    benchmark::DoNotOptimize(samples.data());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

void BM_Downmix_Memcpy(benchmark::State& state) {
  const std::vector<int16_t> samples = stereo_chunk();
  std::vector<int16_t> out(samples.size());
  for (auto _ : state) {
    std::memcpy(out.data(), samples.data(), kChunkBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

}  // namespace

BENCHMARK(BM_Downmix_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_Downmix_Memcpy)->Unit(benchmark::kMicrosecond)->Repetitions(5);

ORV_BENCH_RATIO("BM_Downmix_Ours", "BM_Downmix_Memcpy", RatioReporter::TIME, 2.0);
