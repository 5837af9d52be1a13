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

}  // namespace

ORV_BENCH_RATIO("BM_ReadDdsAndCreateTexture", "BM_MemcpyOfTheFile", RatioReporter::TIME, 0);
