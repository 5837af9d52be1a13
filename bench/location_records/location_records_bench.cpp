// Walking and decoding a server position block of mixed record kinds,
// against copying the same bytes with memcpy.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "game_engine/core/location_block.h"
#include "game_engine/core/location_info.h"

namespace {

constexpr int kRecords = 10000;

// Kinds 1 to 9 in random order; packed fields and the rest random bytes.
std::vector<uint8_t> make_block() {
  std::mt19937 rng(117);
  std::vector<uint8_t> block;
  for (int k = 0; k < kRecords; ++k) {
    const auto kind = static_cast<uint8_t>(1 + rng() % 9);
    block.push_back(kind);
    for (uint32_t i = 0; i < LocationInfo::size_of_kind(kind); ++i) {
      block.push_back(static_cast<uint8_t>(rng()));
    }
  }
  block.push_back(LI_NO_UPDATE);
  return block;
}

void BM_WalkLocationBlock(benchmark::State& state) {
  const std::vector<uint8_t> block = make_block();
  for (auto _ : state) {
    float sum = 0.0f;
    const size_t n = walk_location_block(block.data(), block.size(), [&](const LocationInfo& info) {
      sum += info.position().x + info.rot_y() + static_cast<float>(info.doid());
    });
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_WalkLocationBlock);

// Anchor: the bytes copied once, what any use of the block costs at least.
void BM_MemcpyBlock(benchmark::State& state) {
  const std::vector<uint8_t> block = make_block();
  std::vector<uint8_t> copy(block.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), block.data(), block.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_MemcpyBlock);

}  // namespace

ORV_BENCH_RATIO("BM_WalkLocationBlock", "BM_MemcpyBlock", RatioReporter::TIME, 0);
