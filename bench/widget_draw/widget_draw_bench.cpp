// draw_tree over a 2,000-widget tree, with nothing changed and with every
// widget marked for redraw, against memcpy of a frame's worth of vertex bytes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

namespace {

constexpr int kWidgets = 2000;
constexpr int kFanOut = 4;
// One rectangle per widget: four vertices of position, texture coordinates
// and colour, about 24 bytes each.
constexpr size_t kFrameBytes = static_cast<size_t>(kWidgets) * 4 * 24;

class FilledWidget : public Widget {
 public:
  void draw() override { get_draw_area()->fill_rect(RGBA_Color(1, 2, 3, 255), 0, 0, 4, 4); }
};

struct Tree {
  Tree() {
    root.set_draw_area(new Drawable_GUIMesh());
    root.set_size(1600, 1600);
    for (int i = 0; i < kWidgets; ++i) {
      all.push_back(std::make_unique<FilledWidget>());
      Widget* parent = i == 0 ? &root : all[static_cast<size_t>((i - 1) / kFanOut)].get();
      parent->add_child(all.back().get());
      all.back()->set_size(8, 8);
    }
    root.draw_tree();
  }
  ~Tree() {
    // Children first, so that no parent detaches a freed child.
    while (!all.empty()) all.pop_back();
  }
  Widget root;
  std::vector<std::unique_ptr<FilledWidget>> all;
};

}  // namespace

static void BM_DrawTreeUnchanged(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) {
    tree.root.draw_tree();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_DrawTreeUnchanged);

static void BM_DrawTreeAllRedrawn(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) {
    for (auto& w : tree.all) w->queue_redraw();
    tree.root.draw_tree();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_DrawTreeAllRedrawn);

static void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kFrameBytes, 1);
  std::vector<uint8_t> to(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidgets);
}
BENCHMARK(BM_FrameMemcpy);

ORV_BENCH_RATIO("BM_DrawTreeUnchanged", "BM_FrameMemcpy", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_DrawTreeAllRedrawn", "BM_FrameMemcpy", RatioReporter::TIME, 0);
