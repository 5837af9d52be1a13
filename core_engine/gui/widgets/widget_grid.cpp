/*
 * Keeps a table of drag containers indexed by column, then row, and places each at its index times
 * the cell size. Adding a widget wraps it in a new container, which becomes a child of the
 * background and is recorded in the table. An accepted change of dimensions rebuilds the table, so
 * its size matches the grid width and height that the bounds checks use.
 */
#include "core_engine/gui/widgets/widget_grid.h"

#include <cstddef>
#include <string>

#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "WidgetGrid";

// Multiplies in 64 bits and pins the result to the 32-bit range: 40000 by 60000 is 2400000000 and
// comes back as INT32_MAX.
int32_t clamp_product(int64_t a, int64_t b) {
  const int64_t v = a * b;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

WidgetGrid::WidgetGrid() {
  set_dimensions(1, 1);
  // Through the base version, since the override would add the background to itself.
  Widget::add_child(&background);
  background.set_allow_drag(false);
  background.set_allow_drop(true);
  background.drop.connect(sigc::mem_fun(*this, &WidgetGrid::on_background_drop));
  mark_children_as_parts();
}

WidgetGrid::~WidgetGrid() {
  // Cell containers are marked parent-deletes: the background frees them.
  cells.clear();
  background.unparent();
}

void WidgetGrid::set_dimensions(uint32_t w, uint32_t h) {
  // Widened before multiplying, as 65536 by 65536 would wrap to 0 in 32 bits and pass. 256 by 256
  // is just allowed; a refused size leaves the old grid as it was.
  if (uint64_t{w} * uint64_t{h} > kMaxCells) {
    log_message("Refusing a grid of " + std::to_string(w) + " x " + std::to_string(h) +
                    " cells: at most " + std::to_string(kMaxCells) + "\n",
                kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  grid_width = w;
  grid_height = h;
  std::vector<std::vector<DragContainer*>> table(w, std::vector<DragContainer*>(h, nullptr));
  for (size_t x = 0; x < cells.size(); ++x) {
    for (size_t y = 0; y < cells[x].size(); ++y) {
      DragContainer* cell = cells[x][y];
      // Going from 3 by 2 to 2 by 2 keeps columns 0 and 1 and deletes the containers of column 2.
      if (x < w && y < h) {
        table[x][y] = cell;
      } else if (cell != nullptr) {
        log_message("Removing pixmap " + std::to_string(x) + ", " + std::to_string(y) +
                        " from icon grid because it don't fit inside\n",
                    kModule, Logger::INFO, __FILE__, __LINE__);
        // The widget inside stays its maker's unless it asked to be freed
        // with its parent.
        delete cell;
      }
    }
  }
  cells = std::move(table);
  update_min_size();
  queue_redraw();
}

void WidgetGrid::set_child_dimensions(int32_t w, int32_t h) {
  cell_width = w;
  cell_height = h;
}

DragContainer* WidgetGrid::get_cell(uint32_t x, uint32_t y) const {
  if (x >= grid_width || y >= grid_height) return nullptr;
  return cells[x][y];
}

void WidgetGrid::add_child_to_grid(uint32_t x, uint32_t y, Widget* widget) {
  // A position outside the grid is ignored before a container is made, so the widget stays where
  // it was.
  if (x >= grid_width || y >= grid_height) return;
  // The grid itself or one of its ancestors would take the cell while the
  // cell could not join the grid: it would belong to no one.
  for (const Widget* above = this; above != nullptr; above = above->get_parent()) {
    if (above != widget) continue;
    log_message(
        "ERROR BUILDING YOUR GUI! you are adding a widget twice to the tree in a cyclic way!\n",
        kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
    return;
  }
  if (cells[x][y] != nullptr) {
    log_message("Already have a pixmap in " + std::to_string(x) + ", " + std::to_string(y) + "\n",
                kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
  }
  auto* container = new DragContainer();
  container->set_parent_deletes();
  container->add_child(widget);
  add_child(container);
  cells[x][y] = container;
  resize_childs();
}

bool WidgetGrid::add_child(Widget* child) {
  return background.add_child(child);
}

int32_t WidgetGrid::get_min_width_internal() {
  return clamp_product(cell_width, grid_width);
}

int32_t WidgetGrid::get_min_height_internal() {
  return clamp_product(cell_height, grid_height);
}

void WidgetGrid::resize_childs_internal() {
  background.set_pos(0, 0);
  background.set_size(width, height);
  for (size_t x = 0; x < cells.size(); ++x) {
    for (size_t y = 0; y < cells[x].size(); ++y) {
      DragContainer* cell = cells[x][y];
      if (cell == nullptr) continue;
      // With cells of 32 by 32, column 2, row 1 lands at 64, 32. The size comes from the grid,
      // whatever the widget inside measures.
      cell->set_pos(clamp_product(static_cast<int64_t>(x), cell_width),
                    clamp_product(static_cast<int64_t>(y), cell_height));
      cell->set_size(cell_width, cell_height);
    }
  }
}
