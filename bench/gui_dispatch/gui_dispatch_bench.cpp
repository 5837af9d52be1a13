// Motion events through the dispatcher over a 2,000-widget grid, against a
// plain scan of the same widgets' window rectangles for each position.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/widgets/area.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

namespace {

// A root of 1560 by 1600 pixels holds 50 rows of 39 cells, which makes 50 + 1950 = 2,000 widgets
// below it. Grid builds this tree and a fixed list of motion events once, before timing, and each
// benchmark replays that list over its own Grid. One sends the events through the dispatcher to
// the widget tree; the other tests the positions against a flat list of rectangles taken from the
// same widgets.
constexpr int kRows = 50;
constexpr int kCells = 39;
constexpr int kRowHeight = 32;
constexpr int kCellWidth = 40;
constexpr int kEvents = 10000;

// The platform record is the Event itself.
class BenchEventImport : public EventImportBase {
 public:
  // The pointer must refer to an Event, as the cast is unchecked; BM_DispatchMotion passes the
  // address of each stored one.
  Event convert(const void* platform_event) override {
    return *static_cast<const Event*>(platform_event);
  }
};

struct Grid {
  Grid() {
    dispatcher.start_processing();
    root.set_draw_area(new Drawable_GUIMesh());
    root.set_size(kCells * kCellWidth, kRows * kRowHeight);
    for (int r = 0; r < kRows; ++r) {
      rows.push_back(std::make_unique<Widget>());
      root.add_child(rows.back().get());
      // Positions are relative to the parent: the cell in row 2, column 3 sits at (120, 0) inside
      // a row at (0, 64).
      rows.back()->set_pos(0, r * kRowHeight);
      rows.back()->set_size(kCells * kCellWidth, kRowHeight);
      for (int c = 0; c < kCells; ++c) {
        cells.push_back(std::make_unique<Widget>());
        rows.back()->add_child(cells.back().get());
        cells.back()->set_pos(c * kCellWidth, 0);
        cells.back()->set_size(kCellWidth, kRowHeight);
      }
    }
    dispatcher.set_toplevel_widget(&root);
    // A fixed walk over the grid, each step a real movement.
    uint32_t seed = 12345;
    for (int i = 0; i < kEvents; ++i) {
      // Unsigned arithmetic wraps at 32 bits, and with the fixed seed each Grid gets the same
      // positions.
      seed = seed * 1664525u + 1013904223u;
      // The remainders keep x in 0 to 1559 and y in 0 to 1599, so each event falls inside the
      // grid.
      const int32_t x = static_cast<int32_t>((seed >> 8) % (kCells * kCellWidth));
      const int32_t y = static_cast<int32_t>((seed >> 20) % (kRows * kRowHeight));
      Event e;
      e.type = MOUSE_MOTION;
      e.mouse_motion.x = e.mouse_motion.x_global = x;
      e.mouse_motion.y = e.mouse_motion.y_global = y;
      e.mouse_motion.x_relative = 1;
      events.push_back(e);
    }
  }
  ~Grid() {
    // Children first, so that no parent detaches a freed child.
    cells.clear();
    rows.clear();
  }
  // Rows come before cells, an order the scan relies on to end up with a cell and not the row
  // around it. The root is left out.
  std::vector<Widget*> all() const {
    std::vector<Widget*> out;
    for (const auto& w : rows) out.push_back(w.get());
    for (const auto& w : cells) out.push_back(w.get());
    return out;
  }

  // Declared first, so it is constructed before the widgets and destroyed after them.
  BenchEventImport dispatcher;
  Widget root;
  std::vector<std::unique_ptr<Widget>> rows;
  std::vector<std::unique_ptr<Widget>> cells;
  std::vector<Event> events;
};

}  // namespace

static void BM_DispatchMotion(benchmark::State& state) {
  Grid grid;
  for (auto _ : state) {
    for (const Event& e : grid.events) {
      benchmark::DoNotOptimize(grid.dispatcher.process_event(&e));
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_DispatchMotion);

static void BM_ScanRectangles(benchmark::State& state) {
  Grid grid;
  std::vector<Area> rects;
  // Global rectangles are worked out once, outside the timed loop, so the scan pays only for the
  // comparisons.
  for (Widget* w : grid.all()) {
    rects.emplace_back(w->get_global_x(), w->get_global_y(), w->get_width(), w->get_height());
  }
  for (auto _ : state) {
    for (const Event& e : grid.events) {
      const Point p(e.mouse_motion.x_global, e.mouse_motion.y_global);
      int found = -1;
      for (size_t i = 0; i < rects.size(); ++i) {
        // There is no early exit: all 2,000 rectangles are tested and the last match wins. For
        // (125, 70) row 2 matches at index 2, then its cell in column 3 at 50 + 2 * 39 + 3 = 131,
        // which is the result.
        if (rects[i].contains(p)) found = static_cast<int>(i);
      }
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ScanRectangles);

ORV_BENCH_RATIO("BM_DispatchMotion", "BM_ScanRectangles", RatioReporter::TIME, 0);
