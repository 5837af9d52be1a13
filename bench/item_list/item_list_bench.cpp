// Scrolling a 10,000-item list one wheel step per frame with draw_tree,
// against the same frames drawing a box of as many plain labels as rows
// fit, their texts set each frame; and the layout of a 32 x 32 grid of
// icons against 1,024 set_pos and set_size calls on plain widgets.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/item_list.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/widget_grid.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

namespace {

// The list is filled with this many rows, and BM_LabelBoxFrames uses it as the limit for its item
// numbers, so both draw texts of similar length.
constexpr int32_t kItems = 10000;
constexpr int32_t kGridSide = 32;

// A default font of fixed-width glyphs, for the text measures.
struct Registry {
  // Has to run before any text is measured, so the benchmarks that need it declare it first. It is
  // then destroyed last, after the widgets that may use the font.
  Registry() {
    FontManager::create();
    CSPFont font = CSPFont::adopt(new Font());
    font->set_description(FontDescription("default_font", ""));
    font->set_height(12);
    // All 256 byte values get a glyph of the same width, so no character is without a measure. The
    // counter is an int because a uint8_t would wrap to 0 and the loop would not end.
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

Event wheel_down() {
  Event e{};
  e.type = MOUSE_WHEEL;
  e.mouse_wheel.down = true;
  return e;
}

}  // namespace

static void BM_ItemListWheelFrames(benchmark::State& state) {
  Registry registry;
  Widget root;
  root.set_draw_area(new Drawable_GUIMesh());
  root.set_size(400, 600);
  ItemList list;
  root.add_child(&list);
  list.set_size(400, 600);
  for (int32_t i = 0; i < kItems; ++i) list.add("item " + std::to_string(i));
  // The first full draw is done before timing, so the loop measures frames of a tree that has been
  // drawn already.
  root.draw_tree();
  Range* range = list.get_vscrollbar()->get_range();
  for (auto _ : state) {
    // At max minus one page the list is at its end and a further wheel step could not scroll, so
    // it jumps back to the top and each frame has movement to draw.
    if (range->get_val() >= range->get_max() - range->get_page_size()) range->set_val(0);
    // Made anew for each frame, because the handlers receive a mutable pointer and could change
    // it.
    Event e = wheel_down();
    list.get_main_vbox()->input.emit(&e);
    root.draw_tree();
    benchmark::ClobberMemory();
  }
  state.counters["rows"] = list.get_rows_that_fit();
}
BENCHMARK(BM_ItemListWheelFrames);

static void BM_LabelBoxFrames(benchmark::State& state) {
  Registry registry;
  Widget root;
  root.set_draw_area(new Drawable_GUIMesh());
  root.set_size(400, 600);
  // As many labels as the list above shows.
  ItemList probe;
  // The probe gets the same parent and size as the list in the other benchmark, so its row count
  // matches what that list shows.
  root.add_child(&probe);
  probe.set_size(400, 600);
  const int32_t rows = probe.get_rows_that_fit();
  // Detached once the count is known, so the probe is not drawn along with the label box.
  probe.unparent();
  VBox box;
  root.add_child(&box);
  box.set_size(400, 600);
  std::vector<std::unique_ptr<Label>> labels;
  for (int32_t i = 0; i < rows; ++i) {
    labels.push_back(std::make_unique<Label>());
    box.pack_shrink(labels.back().get());
  }
  root.draw_tree();
  int32_t first = 0;
  for (auto _ : state) {
    // The remainder keeps the last label, first + rows - 1, below kItems. With 50 rows, 9940 is
    // followed by 9950 % 9950 = 0.
    first = (first + 10) % (kItems - rows);
    for (int32_t i = 0; i < rows; ++i) {
      labels[static_cast<size_t>(i)]->set_text("item " + std::to_string(first + i));
    }
    root.draw_tree();
    benchmark::ClobberMemory();
  }
  // Deletes the labels while the box that refers to them still exists.
  labels.clear();
  state.counters["rows"] = rows;
}
BENCHMARK(BM_LabelBoxFrames);

static void BM_GridLayout(benchmark::State& state) {
  WidgetGrid grid;
  grid.set_dimensions(kGridSide, kGridSide);
  std::vector<std::unique_ptr<Widget>> icons;
  for (int32_t x = 0; x < kGridSide; ++x) {
    for (int32_t y = 0; y < kGridSide; ++y) {
      icons.push_back(std::make_unique<Widget>());
      grid.add_child_to_grid(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                             icons.back().get());
    }
  }
  // Matches the starting cell size: 32 cells of 32 units make 1024 on each side.
  grid.set_size(kGridSide * 32, kGridSide * 32);
  int32_t cell = 32;
  for (auto _ : state) {
    // A new cell size each time, so that every container moves.
    cell = cell == 32 ? 33 : 32;
    grid.set_child_dimensions(cell, cell);
    // Called directly so that the layout is timed on its own, with no drawing in the loop.
    grid.resize_childs_internal();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
}
BENCHMARK(BM_GridLayout);

static void BM_PlainPlacements(benchmark::State& state) {
  Widget parent;
  std::vector<std::unique_ptr<Widget>> widgets;
  for (int32_t i = 0; i < kGridSide * kGridSide; ++i) {
    widgets.push_back(std::make_unique<Widget>());
    parent.add_child(widgets.back().get());
  }
  int32_t cell = 32;
  for (auto _ : state) {
    // Alternates like the grid's cell size, so no call sets the size that the widget already has.
    cell = cell == 32 ? 33 : 32;
    for (int32_t i = 0; i < kGridSide * kGridSide; ++i) {
      Widget& w = *widgets[static_cast<size_t>(i)];
      // Column by column, as the grid is filled: with a cell of 33, i = 65 gives column 2, row 1
      // and the position (66, 33).
      w.set_pos((i / kGridSide) * cell, (i % kGridSide) * cell);
      w.set_size(cell, cell);
    }
    benchmark::ClobberMemory();
  }
  // Deletes the children while their parent is still alive, before the locals go out of scope.
  widgets.clear();
  state.SetItemsProcessed(state.iterations() * kGridSide * kGridSide);
}
BENCHMARK(BM_PlainPlacements);

ORV_BENCH_RATIO("BM_ItemListWheelFrames", "BM_LabelBoxFrames", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_GridLayout", "BM_PlainPlacements", RatioReporter::TIME, 0);
