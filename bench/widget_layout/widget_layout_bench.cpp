// One unlock of a locked tree of stacking containers against a plain
// recursive walk over the same widgets.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/widgets/widget.h"

namespace {

constexpr int kWidgets = 2000;
constexpr int kFanOut = 4;

class Stacking : public Widget {
 public:
  void resize_childs_internal() override { fill_children(); }
};

struct Tree {
  Tree() {
    all.push_back(std::make_unique<Stacking>());
    for (int i = 1; i < kWidgets; ++i) {
      all.push_back(std::make_unique<Stacking>());
      all[static_cast<size_t>((i - 1) / kFanOut)]->add_child(all.back().get());
      all.back()->set_default_min_size(i % 97, i % 89);
    }
  }
  ~Tree() {
    // Children first, so that no parent detaches a freed child.
    while (!all.empty()) all.pop_back();
  }
  Widget& root() { return *all.front(); }
  std::vector<std::unique_ptr<Stacking>> all;
};

int64_t walk(Widget* w) {
  int64_t sum = w->get_min_width_internal();
  for (int32_t i = 0; i < w->get_child_count(); ++i) sum += walk(w->get_child(i));
  return sum;
}

}  // namespace

static void BM_UnlockResize(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) {
    state.PauseTiming();
    tree.root().lock_resize();
    state.ResumeTiming();
    tree.root().unlock_resize();
    benchmark::DoNotOptimize(tree.root().get_width());
  }
  state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_UnlockResize);

static void BM_RecursiveWalk(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) benchmark::DoNotOptimize(walk(&tree.root()));
  state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_RecursiveWalk);

ORV_BENCH_RATIO("BM_UnlockResize", "BM_RecursiveWalk", RatioReporter::TIME, 0);
