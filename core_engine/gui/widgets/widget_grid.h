#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/widget.h"

class DragData;

// A fixed grid of equal cells, each holding at most one widget in a drag
// container, laid over a background container that takes drops. Main
// thread only.
class WidgetGrid : public Widget {
 public:
  // Larger grids are refused: the cell table is sized from the product.
  static constexpr uint64_t kMaxCells = 65536;

  WidgetGrid();
  ~WidgetGrid() override;

  void set_dimensions(uint32_t w, uint32_t h);
  uint32_t get_grid_width() const { return grid_width; }
  uint32_t get_grid_height() const { return grid_height; }
  // The cell size; the next layout uses it.
  void set_child_dimensions(int32_t w, int32_t h);
  int32_t get_cell_width() const { return cell_width; }
  int32_t get_cell_height() const { return cell_height; }
  void add_child_to_grid(uint32_t x, uint32_t y, Widget* widget);
  // The cell's container, or null when empty or outside the grid.
  DragContainer* get_cell(uint32_t x, uint32_t y) const;
  void set_allow_drag(bool on) { allow_drag = on; }
  bool get_allow_drag() const { return allow_drag; }
  void set_allow_drop(bool on) { background.set_allow_drop(on); }
  void add_allow_id(uint32_t id) { background.add_allow_id(static_cast<int32_t>(id)); }
  void clear_allow_ids() { background.clear_allow_ids(); }
  DragContainer& get_background() { return background; }

  // Into the background container, not the grid itself.
  bool add_child(Widget* child) override;
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override;

 private:
  void on_background_drop(int32_t px, int32_t py, DragData* data) {}

  DragContainer background;
  uint32_t grid_width = 0;
  uint32_t grid_height = 0;
  int32_t cell_width = 32;
  int32_t cell_height = 32;
  bool allow_drag = false;
  // cells[x][y]; null when empty.
  std::vector<std::vector<DragContainer*>> cells;
};
