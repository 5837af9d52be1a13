// Blending two colour lookup tables into a third, as the colour correction
// does once per changed weight, against memcpy of the same 128 KiB table:
// the blend reads twice and writes once, so a few memcpy times is the goal.
#include <array>
#include <cstring>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction_param.h"
#include "core_engine/graphics/engine3d/renderizer/color_lookup_table.h"

namespace {

struct Tables {
  Tables() {
    std::array<ColorCorrectionParam, color_correction::kParamCount> params{};
    build_color_lookup_table(params, a);
    params[0].enabled = true;
    params[0].hue = 0.4f;
    params[0].gamma = 1.8f;
    build_color_lookup_table(params, b);
    out.assign(color_correction::kTexels, 0);
  }
  ColorLookupTable a, b, out;
};

void BM_BlendTables(benchmark::State& state) {
  Tables t;
  float weight = 0.25f;
  for (auto _ : state) {
    blend_color_lookup_tables(weight, t.a, t.b, t.out);
    benchmark::DoNotOptimize(t.out.data());
    benchmark::ClobberMemory();
    weight = weight < 0.75f ? weight + 0.01f : 0.25f;
  }
  state.SetBytesProcessed(state.iterations() * color_correction::kTableBytes);
}
BENCHMARK(BM_BlendTables);

void BM_MemcpyTable(benchmark::State& state) {
  Tables t;
  for (auto _ : state) {
    std::memcpy(t.out.data(), t.a.data(), color_correction::kTableBytes);
    benchmark::DoNotOptimize(t.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * color_correction::kTableBytes);
}
BENCHMARK(BM_MemcpyTable);

}  // namespace

ORV_BENCH_RATIO("BM_BlendTables", "BM_MemcpyTable", RatioReporter::TIME, 0);
