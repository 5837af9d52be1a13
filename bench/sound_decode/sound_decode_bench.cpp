// Decoding a SOUND resource of 60 s of stereo Ogg Vorbis into its WAVE file,
// against a bare ov_read loop over the same file into a buffer handled the
// way ours is: doubled into a fresh block that is not zero-filled, the bytes
// so far copied over. The decoder's work is the same in both; ours adds the
// header, the record read and the size limit checks.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/audio/resource_types/resource_sound.h"
#include "core_engine/resource_system/resource.h"
#include "tests/support/ogg_vorbis_encoder.h"

namespace {

const std::vector<uint8_t>& ogg_file() {
  static const std::vector<uint8_t> file =
      ogg_vorbis_encoder::encode(2, 44100, 60 * 44100, 1, 0.4f);
  return file;
}

struct Reader {
  const std::vector<uint8_t>* file;
  size_t at = 0;
};

size_t read_cb(void* out, size_t size, size_t count, void* source) {
  auto* r = static_cast<Reader*>(source);
  const size_t n = std::min(size * count, r->file->size() - r->at);
  std::memcpy(out, r->file->data() + r->at, n);
  r->at += n;
  return n;
}

int seek_cb(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<Reader*>(source);
  const int64_t size = static_cast<int64_t>(r->file->size());
  int64_t target = whence == SEEK_SET   ? offset
                   : whence == SEEK_CUR ? static_cast<int64_t>(r->at) + offset
                                        : size + offset;
  r->at = static_cast<size_t>(std::clamp<int64_t>(target, 0, size));
  return 0;
}

long tell_cb(void* source) {
  return static_cast<long>(static_cast<Reader*>(source)->at);
}

void BM_DecodeToWave_Ours(benchmark::State& state) {
  Resource packed;
  packed.set_id(1);
  packed.set_name("SOUND");
  packed.set_str_var("filename", "music.ogg");
  packed.set_data_var("file_in_buffer", ogg_file().data(), static_cast<int32_t>(ogg_file().size()));
  for (auto _ : state) {
    ResourceSound sound;
    if (!sound.load_sound(packed, false)) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(sound.get_sound_data()->get_bytes());
  }
}

void BM_DecodeToWave_BareOvRead(benchmark::State& state) {
  const ov_callbacks callbacks = {read_cb, seek_cb, nullptr, tell_cb};
  for (auto _ : state) {
    Reader reader{&ogg_file()};
    OggVorbis_File vf;
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    std::unique_ptr<char[]> out;
    size_t capacity = 0;
    size_t used = 0;
    auto reserve = [&](size_t wanted) {
      if (wanted <= capacity) return;
      const size_t grown = std::max(wanted, capacity * 2);
      auto fresh = std::make_unique_for_overwrite<char[]>(grown);
      if (used > 0) std::memcpy(fresh.get(), out.get(), used);
      out = std::move(fresh);
      capacity = grown;
    };
    reserve(44);
    used = 44;
    for (;;) {
      reserve(used + 16384);
      int bitstream = 0;
      const long got = ov_read(&vf, out.get() + used, 16384, 0, 2, 1, &bitstream);
      if (got <= 0) break;
      used += static_cast<size_t>(got);
    }
    benchmark::DoNotOptimize(out.get());
    ov_clear(&vf);
  }
}

}  // namespace

BENCHMARK(BM_DecodeToWave_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DecodeToWave_BareOvRead)->Unit(benchmark::kMillisecond)->Repetitions(5);

ORV_BENCH_RATIO("BM_DecodeToWave_Ours", "BM_DecodeToWave_BareOvRead", RatioReporter::TIME, 1.10);
