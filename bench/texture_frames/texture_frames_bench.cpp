// Frames made from a 4 MiB DDS block: set_frame points into the block and
// should cost next to nothing beside copying it; append_frames copies the
// block once and parses it, so it should cost about one malloc and memcpy.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/graphics/types/texture.h"
#include "tests/support/dds_test_block.h"

namespace {

constexpr uint32_t kImageBytes = 4u << 20;

// 2048x1536 at one byte per pixel (DXT5 blocks) with its whole chain, in
// 4 MiB after the header.
std::vector<uint8_t> make_block() {
  DdsTestImage image;
  image.width = 2048;
  image.height = 1536;
  image.pitch_or_linear_size = 2048 * 1536;
  image.mip_count = 12;
  image.data_bytes = kImageBytes;
  return image.bytes();
}

CSPTexture make_texture() {
  CSPTexture t = CSPTexture::adopt(std::make_unique<Texture>().release());
  t->set_size(2048, 1536);
  t->set_frame_data(TF_DXT5, 1, nullptr, 0, false);
  return t;
}

}  // namespace

static void BM_MemcpyBlock(benchmark::State& state) {
  const std::vector<uint8_t> block = make_block();
  std::vector<uint8_t> to(block.size());
  for (auto _ : state) {
    std::memcpy(to.data(), block.data(), block.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_MemcpyBlock);

static void BM_MallocMemcpyBlock(benchmark::State& state) {
  const std::vector<uint8_t> block = make_block();
  for (auto _ : state) {
    auto* to = static_cast<uint8_t*>(std::malloc(block.size()));
    std::memcpy(to, block.data(), block.size());
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
    std::free(to);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_MallocMemcpyBlock);

static void BM_SetFrame(benchmark::State& state) {
  std::vector<uint8_t> block = make_block();
  CSPTexture t = make_texture();
  for (auto _ : state) {
    if (!t->set_frame(block.data(), static_cast<uint32_t>(block.size()), 0, 0, false)) {
      state.SkipWithError("the block was refused");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_SetFrame);

static void BM_AppendFrames(benchmark::State& state) {
  std::vector<uint8_t> block = make_block();
  CSPTexture source = make_texture();
  if (!source->set_frame(block.data(), static_cast<uint32_t>(block.size()), 0, 0, false)) {
    state.SkipWithError("the block was refused");
    return;
  }
  for (auto _ : state) {
    CSPTexture t = make_texture();
    t->append_frames(*source);
    benchmark::DoNotOptimize(t->get_frame_block(1));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_AppendFrames);

ORV_BENCH_RATIO("BM_SetFrame", "BM_MemcpyBlock", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_AppendFrames", "BM_MallocMemcpyBlock", RatioReporter::TIME, 0);
