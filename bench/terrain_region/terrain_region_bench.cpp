// Resource_TerrainRegion::read_region of a version-7 region of 128 x 128
// cells with 500 placements (each with a small property block and a mesh
// mapping) and four zones, against a memcpy of the same bytes: the least
// any reader must do to get them into memory.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/resource.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/types/region_zone.h"
#include "game_engine/environment/terrain/types/zones.h"

namespace {

using Terrain::RegionBase;
using Terrain::Resource_TerrainRegion;

constexpr int32_t kCells = 128;
constexpr int32_t kPlacements = 500;

// The raw data the writer makes of such a region.
std::vector<uint8_t> make_region() {
  RegionBase region;
  region.set_id(1);
  region.set_size(kCells, kCells);
  std::vector<uint16_t> heights(kCells * kCells);
  std::vector<uint32_t> colors(kCells * kCells);
  for (size_t i = 0; i < heights.size(); ++i) {
    heights[i] = static_cast<uint16_t>(i * 37);
    colors[i] = static_cast<uint32_t>(i * 2654435761u);
  }
  region.set_heights(heights);
  region.set_colors(colors);
  for (int32_t i = 0; i < kPlacements; ++i) {
    Terrain::MapobjectInstance placement;
    placement.set_template_id(1000 + i % 40);
    placement.set_placement({1, 2, 3, 4, 5, 6, 7, 8, 9});
    DynamicDataStruct properties;
    properties.set_int_var("variant", i % 3);
    properties.set_str_var("tint", "#AABBCC");
    placement.set_properties(&properties);
    region.add_object(placement);
  }
  Terrain::Zones zones(kCells, kCells);
  for (int32_t z = 0; z < 4; ++z) {
    Terrain::RegionZone zone(kCells, kCells);
    zone.set_id(z + 1);
    std::vector<uint8_t> bits(kCells * kCells / 8, static_cast<uint8_t>(0x11 << z));
    zone.get_mask().set_from_bytes(bits);
    zones.add_zone(zone);
  }
  region.set_zones(zones);
  std::unique_ptr<Resource> packed = Resource_TerrainRegion::pack_region(region);
  const DynamicBuffer& raw = packed->get_raw_buffer();
  return std::vector<uint8_t>(raw.data, raw.data + raw.size);
}

void BM_ReadRegion(benchmark::State& state) {
  const std::vector<uint8_t> bytes = make_region();
  for (auto _ : state) {
    Resource resource;
    resource.set_id(1);
    resource.set_storage_type(Resource::STORAGE_RAW);
    // The resource reads the bytes where they lie, as a downloaded one does.
    resource.set_raw_data(DynamicBuffer(bytes.data(), bytes.size()));
    Resource_TerrainRegion::MeshMappings mappings;
    const CountedPtr<RegionBase> region =
        Resource_TerrainRegion::read_region(resource, &mappings, nullptr);
    if (region->get_object_count() != kPlacements) state.SkipWithError("not read");
    benchmark::DoNotOptimize(region.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadRegion);

void BM_MemcpyRegion(benchmark::State& state) {
  const std::vector<uint8_t> bytes = make_region();
  std::vector<uint8_t> out(bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpyRegion);

}  // namespace

ORV_BENCH_RATIO("BM_ReadRegion", "BM_MemcpyRegion", RatioReporter::THROUGHPUT, 0);
