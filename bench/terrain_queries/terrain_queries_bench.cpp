// MeshGenerator::get_height and get_normal at random points over a 3 x 3
// window of 128-cell regions, from 1 and 4 threads, against the same
// triangle interpolation over one plain array of heights without a lock:
// what the window, its lock and its region look-ups cost.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/environment/terrain/mesh_generator.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/types/terrain_world_map.h"

namespace {

using Terrain::MeshGenerator;
using Terrain::RegionBase;

constexpr int32_t kRegion = 128, kWindow = 3, kCellSize = 2;
constexpr int32_t kCells = kRegion * kWindow;
constexpr int kPoints = 4096;

// The one source of heights for both the regions and the plain array, so both sides query the same
// surface. Results lie in 1000 to 4999 and fit 16 bits: (10, 20) gives 370 + 1820 = 2190, plus
// 1000 = 3190.
uint16_t height_at(int32_t i, int32_t j) {
  return static_cast<uint16_t>((i * 37 + j * 91) % 4000 + 1000);
}

struct Terrain3x3 {
  Terrain3x3() {
    world = CountedPtr<Terrain::TerrainWorldMap>::adopt(new Terrain::TerrainWorldMap(1));
    world->set_cell_size(kCellSize);
    world->set_region_size(kRegion);
    world->set_region_counts(kWindow, kWindow);
    // The generator gets a raw pointer; `world` is declared before `generator`, so it is destroyed
    // after it.
    generator.set_world_map(world.get());
    MeshGenerator::Layout layout(kWindow);
    for (int32_t r = 0; r < kWindow; ++r) {
      for (int32_t c = 0; c < kWindow; ++c) {
        auto region = CountedPtr<RegionBase>::adopt(new RegionBase());
        region->set_size(kRegion, kRegion);
        region->set_grid(r, c);
        std::vector<uint16_t> heights(kRegion * kRegion);
        for (int32_t z = 0; z < kRegion; ++z) {
          for (int32_t x = 0; x < kRegion; ++x) {
            // r counts regions along x and c along z: with r = 1, c = 2, x = 5, z = 0 the sample
            // is height_at(133, 256), the same one `plain` holds at i = 133, j = 256.
            heights[static_cast<size_t>(z * kRegion + x)] =
                height_at(r * kRegion + x, c * kRegion + z);
          }
        }
        region->set_heights(heights);
        layout[static_cast<size_t>(r)].push_back(region);
      }
    }
    generator.set_window(layout, {0, 0});
    plain.resize(static_cast<size_t>(kCells) * kCells);
    for (int32_t j = 0; j < kCells; ++j) {
      for (int32_t i = 0; i < kCells; ++i)
        plain[static_cast<size_t>(j * kCells + i)] = height_at(i, j);
    }
    // The fixed seed gives every run the same points, so timings stay comparable.
    std::mt19937 random(7);
    // The limit is the last sample, 383 * 2 = 766. Below it i and j are at most 382, which keeps
    // the i + 1 and j + 1 reads of plain_query inside the array.
    std::uniform_real_distribution<float> inside(0.0f,
                                                 static_cast<float>((kCells - 1) * kCellSize));
    for (int k = 0; k < kPoints; ++k) points.push_back({inside(random), inside(random)});
  }

  float plain_height(int32_t i, int32_t j) const {
    return static_cast<float>(plain[static_cast<size_t>(j * kCells + i)]) * HEIGHT_UNIT;
  }

  // The generator's interpolation on one array: no window, no lock.
  float plain_query(float x, float z, Vector3D& normal) const {
    const float cs = kCellSize;
    // Truncation equals rounding down here because no point is negative: x = 5 with cells of 2
    // gives i = 2 and dx = 1.
    const auto i = static_cast<int32_t>(x / cs);
    const auto j = static_cast<int32_t>(z / cs);
    const float h00 = plain_height(i, j), h10 = plain_height(i + 1, j);
    const float h01 = plain_height(i, j + 1), h11 = plain_height(i + 1, j + 1);
    const float dx = x - static_cast<float>(i) * cs, dz = z - static_cast<float>(j) * cs;
    const float x0 = static_cast<float>(i) * cs, z0 = static_cast<float>(j) * cs;
    // The cell is split along the diagonal from h10 to h01, and each half interpolates from its
    // own right-angled corner. With cs = 2, dx = 0.5 and dz = 1 the sum 1.5 picks the h00 half:
    // h00 + 0.25 * (h10 - h00) + 0.5 * (h01 - h00).
    if (dx + dz < cs) {
      normal.set_as_normal_of(Vector3D(x0, h00, z0), Vector3D(x0, h01, z0 + cs),
                              Vector3D(x0 + cs, h10, z0));
      return h00 + (h10 - h00) * (dx / cs) + (h01 - h00) * (dz / cs);
    }
    // The corners run in the same rotational sense as in the other half, so both normals point to
    // the same side of the surface.
    normal.set_as_normal_of(Vector3D(x0 + cs, h10, z0), Vector3D(x0, h01, z0 + cs),
                            Vector3D(x0 + cs, h11, z0 + cs));
    return h11 + (h01 - h11) * ((cs - dx) / cs) + (h10 - h11) * ((cs - dz) / cs);
  }

  struct Point {
    float x, z;
  };
  CountedPtr<Terrain::TerrainWorldMap> world;
  MeshGenerator generator;
  std::vector<uint16_t> plain;
  std::vector<Point> points;
};

Terrain3x3& shared_terrain() {
  // Built once, on first use; when several benchmark threads arrive together, the language makes
  // the others wait for the finished object. The queries then share it.
  static Terrain3x3 terrain;
  return terrain;
}

void BM_GeneratorQueries(benchmark::State& state) {
  Terrain3x3& t = shared_terrain();
  // Threads start 97 points apart (0, 97, 194, 291), so they don't walk the same points in step;
  // the modulo wraps the index at the end.
  size_t k = static_cast<size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    const Terrain3x3::Point& p = t.points[k++ % t.points.size()];
    benchmark::DoNotOptimize(t.generator.get_height(p.x, p.z));
    benchmark::DoNotOptimize(t.generator.get_normal(p.x, p.z));
  }
  state.SetItemsProcessed(state.iterations());
}
// Each thread count gets a name of its own because the ratio reporter finds families by name.
// UseRealTime makes it compare wall time, which includes any waiting for a lock.
BENCHMARK(BM_GeneratorQueries)->Name("BM_GeneratorQueries1")->Threads(1)->UseRealTime();
BENCHMARK(BM_GeneratorQueries)->Name("BM_GeneratorQueries4")->Threads(4)->UseRealTime();

void BM_PlainQueries(benchmark::State& state) {
  Terrain3x3& t = shared_terrain();
  size_t k = static_cast<size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    const Terrain3x3::Point& p = t.points[k++ % t.points.size()];
    Vector3D normal;
    benchmark::DoNotOptimize(t.plain_query(p.x, p.z, normal));
    Vector3D again;
    // The query runs twice to match the generator's separate height and normal calls, so one item
    // is the same pair of requests on both sides.
    benchmark::DoNotOptimize(t.plain_query(p.x, p.z, again));
    benchmark::DoNotOptimize(normal);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainQueries)->Name("BM_PlainQueries1")->Threads(1)->UseRealTime();
BENCHMARK(BM_PlainQueries)->Name("BM_PlainQueries4")->Threads(4)->UseRealTime();

}  // namespace

// Equal thread counts are paired, and the bound of 0 reports the ratio without a verdict.
ORV_BENCH_RATIO("BM_GeneratorQueries1", "BM_PlainQueries1", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_GeneratorQueries4", "BM_PlainQueries4", RatioReporter::TIME, 0);
