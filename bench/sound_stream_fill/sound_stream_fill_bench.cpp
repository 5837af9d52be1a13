// One fill of a stream buffer (snd_buffer_size's default, 64 KiB) on
// OpenAL Soft's null back end, for each decoder against the least work that
// produces the same bytes: a bare ov_read loop over the same Ogg file for
// OggStream, memcpy of the same chunk for WavStream. Ours adds the hand-over
// to OpenAL (alBufferData copies the chunk once more) and the loop checks.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/audio/ogg_stream.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/wav_stream.h"
#include "tests/core_engine/audio/wave_file.h"
#include "tests/support/null_sound_source.h"
#include "tests/support/ogg_vorbis_encoder.h"

namespace {

constexpr int32_t kChunkBytes = 65536;

// Encoded on the first call. The benchmarks make that call before their timed loops, so encoding
// is not measured.
const std::vector<uint8_t>& ogg_file() {
  static const std::vector<uint8_t> file =
      ogg_vorbis_encoder::encode(2, 44100, 10 * 44100, 1, 0.4f);
  return file;
}

const std::vector<uint8_t>& wave_file_bytes() {
  static const std::vector<uint8_t> file = wave_file::pcm(2, 10 * 44100 * 4);
  return file;
}

// Returns null after marking the run as skipped; the caller then has to return without entering
// its loop. Otherwise the buffer size is set to the chunk that the byte counts assume.
NullSoundSource* ready_source(benchmark::State& state) {
  NullSoundSource& al = NullSoundSource::get();
  if (!al.ready()) {
    state.SkipWithError("no OpenAL null device");
    return nullptr;
  }
  al.set_buffer_size(kChunkBytes);
  return &al;
}

void BM_OggFill_Ours(benchmark::State& state) {
  NullSoundSource* al = ready_source(state);
  if (!al) return;
  SoundData data;
  data.borrow(ogg_file().data(), ogg_file().size());
  // The request loops because the library picks the iteration count: a chunk lasts 65,536 /
  // 176,400 = 0.37 s, so the ten seconds are used up after about 27 fills.
  OggStream stream(&data, al->request(SoundRequest::INFINITE_LOOP, false));
  for (auto _ : state) {
    if (!stream.fill_buffer(al->buffer())) state.SkipWithError("fill failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

void BM_OggFill_BareOvRead(benchmark::State& state) {
  // vf reads through this cursor, so it has to live until ov_clear.
  OggStream::Cursor cursor{ogg_file().data(), ogg_file().size(), 0};
  OggVorbis_File vf;
  if (ov_open_callbacks(&cursor, &vf, nullptr, 0, OggStream::cursor_callbacks()) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<char> out(kChunkBytes);
  for (auto _ : state) {
    int32_t filled = 0;
    // ov_read may return far fewer bytes than asked for, so it is called until the chunk is full.
    // The length passed shrinks with each call, which keeps the last one inside the buffer.
    while (filled < kChunkBytes) {
      int bitstream = 0;
      const long got = ov_read(&vf, out.data() + filled, kChunkBytes - filled, 0, 2, 1, &bitstream);
      if (got > 0) {
        filled += static_cast<int32_t>(got);
      } else {
        // Zero marks the end of the file. Rewinding lets the same fill go on from the start, so a
        // chunk that spans the end still gets its full 65,536 bytes.
        ov_time_seek(&vf, 0.0);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  ov_clear(&vf);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

void BM_WaveFill_Ours(benchmark::State& state) {
  NullSoundSource* al = ready_source(state);
  if (!al) return;
  SoundData data;
  data.borrow(wave_file_bytes().data(), wave_file_bytes().size());
  WavStream stream(&data, al->request(SoundRequest::INFINITE_LOOP, false));
  for (auto _ : state) {
    if (!stream.fill_buffer(al->buffer())) state.SkipWithError("fill failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

void BM_WaveFill_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& file = wave_file_bytes();
  // The samples follow a 44-byte WAVE header, which the copy below skips as well.
  const size_t payload = file.size() - 44;
  std::vector<uint8_t> out(kChunkBytes);
  size_t at = 0;
  for (auto _ : state) {
    // Starts over when a whole chunk no longer fits. In a payload of 1,764,000 bytes 26 chunks end
    // at 1,703,936 and a 27th would end at 1,769,472, so at returns to 0. The tail is left out,
    // which keeps every copy the same size.
    if (at + kChunkBytes > payload) at = 0;
    std::memcpy(out.data(), file.data() + 44 + at, kChunkBytes);
    at += kChunkBytes;
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as read, so the memcpy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}

}  // namespace

BENCHMARK(BM_OggFill_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_OggFill_BareOvRead)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_WaveFill_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_WaveFill_Memcpy)->Unit(benchmark::kMicrosecond)->Repetitions(5);

ORV_BENCH_RATIO("BM_OggFill_Ours", "BM_OggFill_BareOvRead", RatioReporter::TIME, 1.25);
ORV_BENCH_RATIO("BM_WaveFill_Ours", "BM_WaveFill_Memcpy", RatioReporter::TIME, 4.0);
