// Laying out an HBox of 1,000 expanding children against a plain loop that
// computes the same positions and widths from the same minimum sizes.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/widget.h"

namespace {

constexpr int kChildren = 1000;
constexpr int32_t kSeparation = 2;
constexpr int32_t kWidth = 40000;

int32_t min_width_of(int i) {
  return 5 + i % 17;
}

void BM_HBoxLayout(benchmark::State& state) {
  HBox box;
  std::vector<std::unique_ptr<Widget>> kids;
  for (int i = 0; i < kChildren; ++i) {
    kids.push_back(std::make_unique<Widget>());
    kids.back()->set_default_min_size(min_width_of(i), 4);
    box.pack_expand(kids.back().get());
  }
  box.set_separation(kSeparation);
  box.set_size(kWidth, 20);
  for (auto _ : state) {
    box.resize_childs_internal();
    benchmark::DoNotOptimize(kids.back()->get_pos_x());
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_HBoxLayout);

// The anchor: the same sums and shares over a vector of minimum widths.
void BM_PlainLayoutLoop(benchmark::State& state) {
  std::vector<int32_t> mins(kChildren);
  for (int i = 0; i < kChildren; ++i) mins[i] = min_width_of(i);
  std::vector<int32_t> x(kChildren), w(kChildren);
  for (auto _ : state) {
    double sum = 0;
    for (int32_t m : mins) sum += m;
    const double extra = kWidth - static_cast<double>(kSeparation) * (kChildren + 1);
    double position = 0;
    for (int i = 0; i < kChildren; ++i) {
      position += kSeparation;
      x[i] = static_cast<int32_t>(position);
      w[i] = static_cast<int32_t>(extra * mins[i] / sum);
      position += w[i];
    }
    benchmark::DoNotOptimize(x.data());
    benchmark::DoNotOptimize(w.data());
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_PlainLayoutLoop);

}  // namespace

ORV_BENCH_RATIO("BM_HBoxLayout", "BM_PlainLayoutLoop", RatioReporter::TIME, 0);
