// Adding 10,000 child items to one tree item (every addition refreshes every
// child's connector) against packing 10,000 labels into a box; and 1,000
// vertical scroll steps of a viewport over 10,000 labels, each drawn,
// against the same frames moving the inner row with a full layout pass.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/tree_item.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/view_port.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

namespace {

constexpr int kChildren = 10000;
constexpr int kSteps = 1000;
constexpr int32_t kStep = 7;

// A registry whose default font has fixed-size glyphs.
struct Registry {
  Registry() {
    FontManager::create();
    CSPFont font = CSPFont::adopt(new Font());
    font->set_description(FontDescription("default_font", ""));
    font->set_height(12);
    for (int c = 0; c < 256; ++c) {
      Glyph g;
      g.kind = c == ' ' ? Glyph::BLANK : Glyph::DRAWN;
      g.width = 6;
      font->set_glyph(static_cast<uint8_t>(c), g);
    }
    FontManager::get_singleton_instance()->set_default_font(font);
  }
  ~Registry() { FontManager::destroy(); }
};

void BM_TreeItemAddChildren(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto parent = std::make_unique<TreeItem>();
    std::vector<std::unique_ptr<TreeItem>> items;
    items.reserve(kChildren);
    for (int i = 0; i < kChildren; ++i) items.push_back(std::make_unique<TreeItem>());
    state.ResumeTiming();
    for (auto& item : items) parent->add_tree_item(item.get());
    benchmark::DoNotOptimize(parent->get_tree_children().size());
    state.PauseTiming();
    parent.reset();
    items.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_TreeItemAddChildren)->Unit(benchmark::kMillisecond);

// The anchor: a box taking as many labels at their minimum size.
void BM_VBoxPackLabels(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto box = std::make_unique<VBox>();
    std::vector<std::unique_ptr<Label>> labels;
    labels.reserve(kChildren);
    for (int i = 0; i < kChildren; ++i) labels.push_back(std::make_unique<Label>());
    state.ResumeTiming();
    for (auto& label : labels) box->pack_shrink(label.get());
    benchmark::DoNotOptimize(box->get_child_count());
    state.PauseTiming();
    box.reset();
    labels.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_VBoxPackLabels)->Unit(benchmark::kMillisecond);

// A 300 × 300 viewport on a root with a draw area, over a column of labels.
struct Scene {
  Scene() : view(false, true) {
    root.set_draw_area(new Drawable_GUIMesh());
    root.set_size(640, 480);
    root.add_child(&view);
    view.set_size(300, 300);
    for (int i = 0; i < kChildren; ++i) {
      labels.push_back(std::make_unique<Label>());
      labels.back()->set_text("row " + std::to_string(i));
      column.pack_shrink(labels.back().get());
    }
    view.add_child(&column);
    view.set_vscrollbar_step_size(kStep);
    root.draw_tree();
  }
  ~Scene() {
    column.unparent();
    // Children first, so that no box detaches a freed label.
    while (!labels.empty()) labels.pop_back();
  }
  Registry registry;
  Widget root;
  ViewPort view;
  VBox column;
  std::vector<std::unique_ptr<Label>> labels;
};

// Every widget of the subtree lays its children out.
void layout_all(Widget* widget) {
  widget->resize_childs();
  for (int32_t i = 0; i < widget->get_child_count(); ++i) layout_all(widget->get_child(i));
}

void BM_ViewPortScrollSteps(benchmark::State& state) {
  Scene scene;
  Range* range = scene.view.get_vscrollbar()->get_range();
  for (auto _ : state) {
    range->set_val(0);
    for (int i = 0; i < kSteps; ++i) {
      range->set_val(range->get_val() + range->get_step_size());
      scene.root.draw_tree();
    }
    benchmark::DoNotOptimize(range->get_val());
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ViewPortScrollSteps)->Unit(benchmark::kMillisecond);

// The anchor: the inner row moved by hand, then the whole viewport laid out.
void BM_InnerRowSetPosWithLayout(benchmark::State& state) {
  Scene scene;
  Widget* inner_row = scene.view.clip_box.get_child(0);
  for (auto _ : state) {
    for (int i = 1; i <= kSteps; ++i) {
      inner_row->set_pos(0, -i * kStep);
      layout_all(&scene.view);
      scene.root.draw_tree();
    }
    benchmark::DoNotOptimize(inner_row->get_pos_y());
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_InnerRowSetPosWithLayout)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_TreeItemAddChildren", "BM_VBoxPackLabels", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ViewPortScrollSteps", "BM_InnerRowSetPosWithLayout", RatioReporter::TIME, 0);
