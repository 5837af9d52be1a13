#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/graphics/types/dds_utils.h"
#include "tests/core_engine/graphics/types/dds_test_files.h"

namespace {

// A 2048 × 2048 DXT5 file with its 11 levels below the base (about 5.3 MB).
const std::vector<uint8_t>& dxt5_file() {
  static const std::vector<uint8_t> file =
      dds_test::file_of(*dds_test::block_texture(TF_DXT5, 2048, 11));
  return file;
}

// Reading the file and making the texture: two copies of the pixels.
void BM_ReadDdsAndCreateTexture(benchmark::State& state) {
  const std::vector<uint8_t>& file = dxt5_file();
  for (auto _ : state) {
    std::unique_ptr<DDSData> dds = DDSUtils::read_dds_memory(file.data(), file.size());
    CSPTexture texture = DDSUtils::create_texture(*dds);
    benchmark::DoNotOptimize(texture->get_mip_data(-1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ReadDdsAndCreateTexture);

// The anchor: one memcpy of the same bytes into fresh memory.
void BM_MemcpyOfTheFile(benchmark::State& state) {
  const std::vector<uint8_t>& file = dxt5_file();
  for (auto _ : state) {
    auto* copy = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(copy, file.data(), file.size());
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_MemcpyOfTheFile);

// The anchor that allocates as ours does: the pixels copied into one fresh
// vector, then each level into a fresh block of its own, all freed at the
// end of the iteration.
void BM_TwoCopiesAllocatedAsOurs(benchmark::State& state) {
  const std::vector<uint8_t>& file = dxt5_file();
  constexpr size_t kHeader = 128;
  std::vector<size_t> levels;
  for (uint32_t side = 2048; side >= 1; side /= 2) {
    const size_t blocks = std::max<uint32_t>(1, side / 4);
    levels.push_back(blocks * blocks * 16);
  }
  for (auto _ : state) {
    std::vector<uint8_t> pixels;
    pixels.assign(file.begin() + kHeader, file.end());
    std::vector<uint8_t*> copies;
    size_t offset = 0;
    for (size_t bytes : levels) {
      if (offset + bytes > pixels.size()) break;
      auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
      std::memcpy(copy, pixels.data() + offset, bytes);
      copies.push_back(copy);
      offset += bytes;
    }
    benchmark::DoNotOptimize(copies.data());
    for (uint8_t* copy : copies) std::free(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_TwoCopiesAllocatedAsOurs);

}  // namespace

ORV_BENCH_RATIO("BM_ReadDdsAndCreateTexture", "BM_MemcpyOfTheFile", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ReadDdsAndCreateTexture", "BM_TwoCopiesAllocatedAsOurs", RatioReporter::TIME,
                0);
