// Each method through Compressor/Decompressor against the same library
// called directly, over the same 16 MB payload.
//
// Two anchors per direction:
// - BM_Compress_Library and BM_Decompress_Library call the library once on
//   one buffer allocated up front at its final size (the compression bound,
//   or the known size of the payload). They do less than our objects must:
//   a Compressor or Decompressor does not know its output size, so it grows
//   its output as the data comes.
// - BM_Compress_Streamed and BM_Decompress_Streamed do that same work with
//   the library's streaming calls: the output starts empty and grows by half
//   its size in whole 4096-byte pages (as DynamicBuffer grows) whenever less
//   than 32 KiB is free, and the library writes straight into it. The
//   required ratios are measured against these.
#include <cstdlib>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/decompressor.h"

namespace {
using Bytes = std::vector<uint8_t>;

const Bytes& payload() {
  static const Bytes data = [] {
    std::mt19937 rng(1);
    const std::string words[] = {"entity ",  "resource ", "shader ", "message ",
                                 "texture ", "terrain ",  "\n"};
    Bytes out;
    out.reserve(16 << 20);
    while (out.size() < (16u << 20)) {
      if (rng() % 4 == 0) {
        for (int i = 0; i < 32; ++i) out.push_back(static_cast<uint8_t>(rng()));
      } else {
        const std::string& w = words[rng() % 7];
        out.insert(out.end(), w.begin(), w.end());
      }
    }
    out.resize(16 << 20);
    return out;
  }();
  return data;
}

// Runs a prepared liblzma stream over `in` in one call into `out`.
void run_lzma(lzma_stream& s, const Bytes& in, Bytes& out) {
  s.next_in = in.data();
  s.avail_in = in.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma");
  out.resize(s.total_out);
  lzma_end(&s);
}

Bytes raw_compress(int method) {
  const Bytes& in = payload();
  switch (method) {
    case 0: {
      uLongf n = compressBound(in.size());
      Bytes out(n);
      compress2(out.data(), &n, in.data(), in.size(), 9);
      out.resize(n);
      return out;
    }
    case 1: {
      unsigned n = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
      Bytes out(n);
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                               const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                               static_cast<unsigned>(in.size()), 9, 0, 0);
      out.resize(n);
      return out;
    }
    default: {
      lzma_stream s = LZMA_STREAM_INIT;
      lzma_options_lzma opts;
      if (method == 2) {
        lzma_lzma_preset(&opts, 6);
        opts.dict_size = 524288;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_stream_encoder(&s, filters, LZMA_CHECK_CRC32) != LZMA_OK) throw std::bad_alloc();
      } else {
        lzma_lzma_preset(&opts, 0 | LZMA_PRESET_EXTREME);
        if (lzma_alone_encoder(&s, &opts) != LZMA_OK) throw std::bad_alloc();
      }
      Bytes out(in.size() + in.size() / 2 + 4096);
      run_lzma(s, in, out);
      return out;
    }
  }
}

Bytes raw_decompress(int method, const Bytes& in) {
  Bytes out(payload().size());
  switch (method) {
    case 0: {
      uLongf n = out.size();
      uncompress(out.data(), &n, in.data(), in.size());
      out.resize(n);
      break;
    }
    case 1: {
      unsigned n = static_cast<unsigned>(out.size());
      BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                 const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                 static_cast<unsigned>(in.size()), 0, 0);
      out.resize(n);
      break;
    }
    default: {
      lzma_stream s = LZMA_STREAM_INIT;
      if (lzma_auto_decoder(&s, UINT64_MAX, 0) != LZMA_OK) throw std::bad_alloc();
      run_lzma(s, in, out);
    }
  }
  return out;
}

// Output storage that grows as DynamicBuffer's does.
class GrowingOutput {
 public:
  GrowingOutput() = default;
  GrowingOutput(const GrowingOutput&) = delete;
  GrowingOutput& operator=(const GrowingOutput&) = delete;
  ~GrowingOutput() { std::free(data_); }

  // Free space behind the written bytes, at least 32 KiB.
  uint8_t* room() {
    constexpr size_t WANTED = 32768, PAGE = 4096;
    if (capacity_ - size_ < WANTED) {
      size_t grown = capacity_ + capacity_ / 2;
      if (grown < size_ + WANTED) grown = size_ + WANTED;
      grown = (grown + PAGE - 1) / PAGE * PAGE;
      void* p = std::realloc(data_, grown);
      if (!p) throw std::bad_alloc();
      data_ = static_cast<uint8_t*>(p);
      capacity_ = grown;
    }
    return data_ + size_;
  }
  size_t free_space() const { return capacity_ - size_; }
  void wrote(size_t n) { size_ += n; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The whole input through the library's streaming calls into a growing
// output; returns the output size.
size_t streamed(int method, bool compress, const Bytes& in) {
  GrowingOutput out;
  switch (method) {
    case 0: {
      z_stream z{};
      if ((compress ? deflateInit(&z, 9) : inflateInit(&z)) != Z_OK) throw std::bad_alloc();
      z.next_in = const_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(in.size());
      int r = Z_OK;
      while (r == Z_OK) {
        z.next_out = out.room();
        z.avail_out = static_cast<uInt>(out.free_space());
        const uInt before = z.avail_out;
        r = compress ? deflate(&z, Z_FINISH) : inflate(&z, Z_FINISH);
        out.wrote(before - z.avail_out);
        if (r == Z_BUF_ERROR && before != z.avail_out) r = Z_OK;
      }
      compress ? deflateEnd(&z) : inflateEnd(&z);
      if (r != Z_STREAM_END) throw std::runtime_error("zlib");
      break;
    }
    case 1: {
      bz_stream s{};
      if ((compress ? BZ2_bzCompressInit(&s, 9, 0, 0) : BZ2_bzDecompressInit(&s, 0, 0)) != BZ_OK) {
        throw std::bad_alloc();
      }
      s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
      s.avail_in = static_cast<unsigned>(in.size());
      int r;
      do {
        s.next_out = reinterpret_cast<char*>(out.room());
        s.avail_out = static_cast<unsigned>(out.free_space());
        const unsigned before = s.avail_out;
        r = compress ? BZ2_bzCompress(&s, BZ_FINISH) : BZ2_bzDecompress(&s);
        out.wrote(before - s.avail_out);
      } while (r == BZ_OK || r == BZ_FINISH_OK);
      compress ? BZ2_bzCompressEnd(&s) : BZ2_bzDecompressEnd(&s);
      if (r != BZ_STREAM_END) throw std::runtime_error("bzip2");
      break;
    }
    default: {
      lzma_stream s = LZMA_STREAM_INIT;
      lzma_options_lzma opts;
      lzma_ret init;
      if (!compress) {
        init = lzma_auto_decoder(&s, UINT64_MAX, 0);
      } else if (method == 2) {
        lzma_lzma_preset(&opts, 6);
        opts.dict_size = 524288;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
        init = lzma_stream_encoder(&s, filters, LZMA_CHECK_CRC32);
      } else {
        lzma_lzma_preset(&opts, 0 | LZMA_PRESET_EXTREME);
        init = lzma_alone_encoder(&s, &opts);
      }
      if (init != LZMA_OK) throw std::bad_alloc();
      s.next_in = in.data();
      s.avail_in = in.size();
      lzma_ret r = LZMA_OK;
      while (r == LZMA_OK) {
        s.next_out = out.room();
        s.avail_out = out.free_space();
        const size_t before = s.avail_out;
        r = lzma_code(&s, LZMA_FINISH);
        out.wrote(before - s.avail_out);
      }
      lzma_end(&s);
      if (r != LZMA_STREAM_END) throw std::runtime_error("lzma");
    }
  }
  return out.size();
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}
}  // namespace

static void BM_Compress_Ours(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // The output stays in the compressor, as the streamed anchor's stays in
    // its buffer: a copy out would be work the anchor does not do.
    Compressor c(payload().data(), payload().size(), method);
    benchmark::DoNotOptimize(c.output.data);
  }
  set_bytes(state);
}
static void BM_Compress_Library(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(raw_compress(method));
  set_bytes(state);
}
static void BM_Decompress_Ours(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const Bytes packed = raw_compress(method);
  for (auto _ : state) {
    Decompressor d(packed.data(), packed.size(), method);
    if (d.output.size != payload().size()) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(d.output.data);
  }
  set_bytes(state);
}
static void BM_Decompress_Library(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const Bytes packed = raw_compress(method);
  for (auto _ : state) {
    Bytes out = raw_decompress(method, packed);
    if (out.size() != payload().size()) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state);
}

static void BM_Compress_Streamed(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(streamed(method, true, payload()));
  set_bytes(state);
}
static void BM_Decompress_Streamed(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const Bytes packed = raw_compress(method);
  for (auto _ : state) {
    if (streamed(method, false, packed) != payload().size()) state.SkipWithError("wrong size");
  }
  set_bytes(state);
}

// A 16 MB payload takes from 50 ms to several seconds per pass, so
// compression runs 7 repetitions rather than the 9 of the other benchmarks
// (one pass each); decompression runs 9 of at least a second each, so a
// fast method's figure is the mean of many passes. On a machine shared with
// other builds a single pass moves by a quarter, which the medians of the
// interleaved repetitions absorb.
BENCHMARK(BM_Compress_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_Compress_Library)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_Compress_Streamed)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_Decompress_Ours)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->MinTime(1.0);
BENCHMARK(BM_Decompress_Library)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->MinTime(1.0);
BENCHMARK(BM_Decompress_Streamed)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->MinTime(1.0);

ORV_BENCH_RATIO("BM_Compress_Ours", "BM_Compress_Library", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_Compress_Ours", "BM_Compress_Streamed", RatioReporter::TIME, 1.05);
ORV_BENCH_RATIO("BM_Decompress_Ours", "BM_Decompress_Library", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_Decompress_Ours", "BM_Decompress_Streamed", RatioReporter::TIME, 1.05);
