// The world grids of a world of 16 x 16 regions of 64 cells (1024 x 1024
// cells): copying every dirty region's colours and heights into them, as
// update_world_grids (true) does once every region is marked, and the
// normal pass over the whole height grid; the anchor copies the bytes the
// copy pass writes (heights and colours, 4 MB) with memcpy.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/world_grids.h"

namespace {

constexpr int32_t kRegions = 16;
constexpr int32_t kCells = 64;
constexpr int32_t kSide = kRegions * kCells;

std::vector<CountedPtr<Terrain::RegionBase>> regions() {
  std::vector<CountedPtr<Terrain::RegionBase>> out;
  for (int32_t z = 0; z < kRegions; ++z) {
    for (int32_t x = 0; x < kRegions; ++x) {
      auto base = CountedPtr<Terrain::RegionBase>::adopt(new Terrain::RegionBase());
      base->set_grid(x, z);
      base->set_origin(x * kCells, z * kCells);
      base->set_size(kCells, kCells);
      std::vector<uint16_t> heights(kCells * kCells);
      std::vector<uint32_t> colors(kCells * kCells);
      for (size_t i = 0; i < heights.size(); ++i) {
        heights[i] = static_cast<uint16_t>(i * 7 + x * 31 + z * 17);
        colors[i] = static_cast<uint32_t>(i * 2654435761u);
      }
      base->set_heights(heights);
      base->set_colors(colors);
      out.push_back(base);
    }
  }
  return out;
}

void BM_UpdateWorldGrids(benchmark::State& state) {
  const std::vector<CountedPtr<Terrain::RegionBase>> bases = regions();
  Terrain::WorldGrids grids;
  grids.resize(kSide, kSide, false);
  for (auto _ : state) {
    for (const CountedPtr<Terrain::RegionBase>& base : bases) {
      base->set_visual_dirty(true);
      if (!base->is_visual_dirty()) continue;
      grids.copy_region(*base, false);
      base->set_visual_dirty(false);
    }
    benchmark::DoNotOptimize(grids.get_heights().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateWorldGrids)->Unit(benchmark::kMillisecond);

void BM_NormalPass(benchmark::State& state) {
  const std::vector<CountedPtr<Terrain::RegionBase>> bases = regions();
  Terrain::WorldGrids grids;
  grids.resize(kSide, kSide, false);
  for (const CountedPtr<Terrain::RegionBase>& base : bases) grids.copy_region(*base, false);
  for (auto _ : state) {
    grids.compute_normals();
    benchmark::DoNotOptimize(grids.get_normals().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NormalPass)->Unit(benchmark::kMillisecond);

// Anchor: the heights and colours the copy pass writes, copied whole.
void BM_GridMemcpy(benchmark::State& state) {
  const std::vector<uint16_t> from(static_cast<size_t>(kSide) * kSide * 2, 3);
  std::vector<uint16_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint16_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GridMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_UpdateWorldGrids", "BM_GridMemcpy", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_NormalPass", "BM_GridMemcpy", RatioReporter::TIME, 0);
