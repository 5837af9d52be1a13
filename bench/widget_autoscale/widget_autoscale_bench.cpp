// The autoscale step over a tree whose classes are all listed, against a
// plain recursive walk that sets each draw area's scale.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/widgets/autoscaling.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

namespace {

constexpr int kWidgets = 2000;
constexpr int kFanOut = 4;

// parent (1600 × 1600) holding a 2,000-widget tree; all[0] carries the record.
struct Tree {
  Tree() {
    parent.set_draw_area(new Drawable_GUIMesh());
    parent.set_size(1600, 1600);
    for (int i = 0; i < kWidgets; ++i) {
      all.push_back(std::make_unique<Widget>());
      if (i == 0) {
        parent.add_child(all.back().get());
      } else {
        all[static_cast<size_t>((i - 1) / kFanOut)]->add_child(all.back().get());
      }
      all.back()->set_default_min_size(i % 97, i % 89);
    }
    auto record = std::make_unique<Autoscaling>();
    record->ref_width = 800;
    record->ref_height = 800;
    record->class_names = {"Widget"};
    root().set_autoscaling(std::move(record));
  }
  ~Tree() {
    // Children first, so that no parent detaches a freed child.
    while (!all.empty()) all.pop_back();
  }
  Widget& root() { return *all.front(); }
  Widget parent;
  std::vector<std::unique_ptr<Widget>> all;
};

void walk(Widget* w, float scale) {
  w->get_draw_area()->set_scale(scale);
  for (int32_t i = 0; i < w->get_child_count(); ++i) walk(w->get_child(i), scale);
}

}  // namespace

static void BM_AutoscaleStep(benchmark::State& state) {
  Tree tree;
  bool wide = false;
  for (auto _ : state) {
    // Alternates between scale 2 and 1 so that every step changes the scale.
    wide = !wide;
    tree.root().get_autoscaling()->ref_width = wide ? 800 : 1600;
    tree.root().get_autoscaling()->ref_height = wide ? 800 : 1600;
    tree.root().autoscale();
    benchmark::DoNotOptimize(tree.root().get_scale());
  }
  state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_AutoscaleStep);

static void BM_ScaleWalk(benchmark::State& state) {
  Tree tree;
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    walk(&tree.root(), wide ? 2.0f : 1.0f);
    benchmark::DoNotOptimize(tree.root().get_scale());
  }
  state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_ScaleWalk);

ORV_BENCH_RATIO("BM_AutoscaleStep", "BM_ScaleWalk", RatioReporter::TIME, 0);
