// One unlock of a locked tree of stacking containers against a plain
// recursive walk over the same widgets. Wide trees: 40,000 panels put into
// one panel and deleted with it, and a notebook of 2,000 pages made and
// deleted, each against making and deleting the same widgets outside a
// tree.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/notebook.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/radio_button.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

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

constexpr int kWideChildren = 40000;
constexpr int kPages = 2000;

class BenchEventImport : public EventImportBase {
 public:
  Event convert(const void*) override { return {}; }
};

// A shown tree, as a script's widgets stand in: a dispatcher and a root
// with a draw area.
struct Shown {
  Shown() {
    root.set_draw_area(new Drawable_GUIMesh());
    root.set_size(1024, 768);
    dispatcher.set_toplevel_widget(&root);
  }
  BenchEventImport dispatcher;
  Widget root;
};

// A script's loop: a new panel, placed, sized and handed to its parent.
void fill_panel(Panel& panel) {
  for (int i = 0; i < kWideChildren; ++i) {
    auto* child = new Panel();
    child->set_parent_deletes();
    panel.add_child(child);
    child->set_pos(i % 200 * 5, i / 200 * 3);
    child->set_size(4, 2);
  }
}

}  // namespace

static void BM_WidePanel(benchmark::State& state) {
  Shown shown;
  for (auto _ : state) {
    auto panel = std::make_unique<Panel>();
    shown.root.add_child(panel.get());
    fill_panel(*panel);
    panel.reset();
  }
  state.SetItemsProcessed(state.iterations() * kWideChildren);
}
BENCHMARK(BM_WidePanel)->Unit(benchmark::kMillisecond);

static void BM_WidePanelAnchor(benchmark::State& state) {
  Shown shown;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Panel>> loose;
    loose.reserve(kWideChildren);
    for (int i = 0; i < kWideChildren; ++i) {
      loose.push_back(std::make_unique<Panel>());
      loose.back()->set_pos(i % 200 * 5, i / 200 * 3);
      loose.back()->set_size(4, 2);
    }
    loose.clear();
  }
  state.SetItemsProcessed(state.iterations() * kWideChildren);
}
BENCHMARK(BM_WidePanelAnchor)->Unit(benchmark::kMillisecond);

static void BM_NotebookPages(benchmark::State& state) {
  Shown shown;
  for (auto _ : state) {
    auto book = std::make_unique<Notebook>();
    shown.root.add_child(book.get());
    std::vector<std::unique_ptr<Panel>> pages;
    for (int i = 0; i < kPages; ++i) {
      pages.push_back(std::make_unique<Panel>());
      book->add_page("page " + std::to_string(i), pages.back().get());
    }
    book.reset();
    pages.clear();
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_NotebookPages)->Unit(benchmark::kMillisecond);

// The pages and a tab's parts (a radio button with its label, a panel)
// made and deleted outside a tree.
static void BM_NotebookPagesAnchor(benchmark::State& state) {
  Shown shown;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Widget>> loose;
    for (int i = 0; i < kPages; ++i) {
      loose.push_back(std::make_unique<Panel>());
      auto tab = std::make_unique<RadioButton>();
      tab->set_text("page " + std::to_string(i));
      loose.push_back(std::move(tab));
      loose.push_back(std::make_unique<Panel>());
    }
    loose.clear();
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_NotebookPagesAnchor)->Unit(benchmark::kMillisecond);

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
ORV_BENCH_RATIO("BM_WidePanel", "BM_WidePanelAnchor", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_NotebookPages", "BM_NotebookPagesAnchor", RatioReporter::TIME, 0);
