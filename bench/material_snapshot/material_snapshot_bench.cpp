/*
 * Times moving a material's parameter values into and out of a snapshot. The restoring side is
 * compared with storing floats by name in a hash map, the capturing side with a memcpy of the
 * finished block. Each material benchmark builds the same 40 parameters through make_material, and
 * a snapshot has to be captured before it can be applied or its size read.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"

namespace {

// The four kinds take turns, so 40 gives ten of each.
constexpr int kParameters = 40;

std::string name_of(int i) {
  return "parameter_name_" + std::to_string(i);
}

// Floats, vectors, ints and textures in turn.
CountedPtr<MemoryMaterial> make_material() {
  std::vector<CountedPtr<MaterialParameter>> p;
  for (int i = 0; i < kParameters; ++i) {
    MaterialParameter* h = nullptr;
    switch (i % 4) {
      case 0:
        h = new MemoryFloatParameter(name_of(i), static_cast<float>(i));
        break;
      case 1:
        h = new MemoryVectorParameter(name_of(i), {1, 2, 3, static_cast<float>(i)});
        break;
      case 2:
        h = new MemoryIntParameter(name_of(i), i);
        break;
      default:
        h = new MemoryTextureParameter(name_of(i), i);
        break;
    }
    // The counted pointer takes over the reference that new created, so nothing here deletes h.
    p.push_back(CountedPtr<MaterialParameter>::adopt(h));
  }
  return MemoryMaterial::make("shader", std::move(p));
}

// Anchor: the same values stored by name in a hash map.
void BM_MapStores(benchmark::State& state) {
  std::unordered_map<std::string, float[4]> values;
  std::vector<std::string> names;
  for (int i = 0; i < kParameters; ++i) {
    // Names are built before the timed loop, which leaves only hashing, comparing and the store to
    // be measured.
    names.push_back(name_of(i));
    values[names.back()][0] = 0;
  }
  for (auto _ : state) {
    for (int i = 0; i < kParameters; ++i) {
      auto it = values.find(names[i]);
      // Only the first of the four floats is written, for each parameter alike.
      if (it != values.end()) it->second[0] = static_cast<float>(i);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MapStores);

void BM_UpdateFrom(benchmark::State& state) {
  auto material = make_material();
  auto snapshot = CountedPtr<MaterialSnapshot>::adopt(new MaterialSnapshot());
  snapshot->capture(*material);
  for (auto _ : state) {
    // The snapshot came from this same material, so each round applies the values it held at
    // capture.
    material->update_from(snapshot);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateFrom);

// Anchor: copying the captured block.
void BM_BlockMemcpy(benchmark::State& state) {
  auto material = make_material();
  MaterialSnapshot snapshot;
  snapshot.capture(*material);
  // Sized after the capture, since the block's size comes from it, and allocated once so that the
  // loop only copies.
  std::vector<uint8_t> to(snapshot.get_size());
  for (auto _ : state) {
    std::memcpy(to.data(), snapshot.get_data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlockMemcpy);

void BM_Capture(benchmark::State& state) {
  auto material = make_material();
  MaterialSnapshot snapshot;
  for (auto _ : state) {
    // The same snapshot object is captured into again each round, so its construction is not
    // timed.
    benchmark::DoNotOptimize(snapshot.capture(*material));
  }
}
BENCHMARK(BM_Capture);

}  // namespace

ORV_BENCH_RATIO("BM_UpdateFrom", "BM_MapStores", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_Capture", "BM_BlockMemcpy", RatioReporter::TIME, 0);
