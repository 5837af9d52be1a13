/*
 * Adapts widget members to the signed numbers and pointers that scripts pass. Most functions
 * forward directly; the grid functions first turn away negative values, because the grid itself
 * takes unsigned ones.
 */
#include "core_engine/gui/scripting/bars_script_api.h"

#include <string>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/misc/logging/logger.h"

Panel* get_first(Splitter* self) {
  return self->get_first();
}

Panel* get_second(Splitter* self) {
  return self->get_second();
}

PixMap* get_icon(ShadingPanel* self) {
  return self->get_icon();
}

Label* get_caption(ShadingPanel* self) {
  return &self->get_title_label();
}

Button* get_button(ShadingPanel* self) {
  return self->get_button();
}

void set_dimensions(WidgetGrid* self, int32_t width, int32_t height) {
  // The check has to precede the casts: -1 as uint32_t would be 4294967295 cells.
  if (width < 0 || height < 0) {
    log_message(
        "Refusing a grid of " + std::to_string(width) + " x " + std::to_string(height) + " cells\n",
        "WidgetGrid", Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  self->set_dimensions(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

int32_t get_grid_width(const WidgetGrid* self) {
  return static_cast<int32_t>(self->get_grid_width());
}

int32_t get_grid_height(const WidgetGrid* self) {
  return static_cast<int32_t>(self->get_grid_height());
}

void add_allow_id(WidgetGrid* self, int32_t id) {
  self->get_background().add_allow_id(id);
}

void add_child_to_grid(WidgetGrid* self, int32_t column, int32_t row, Widget* widget,
                       lua_State* L) {
  // For a negative index or nil neither the grid nor settle_ownership is called, so ownership
  // stays as it was.
  if (column < 0 || row < 0 || widget == nullptr) return;
  self->add_child_to_grid(static_cast<uint32_t>(column), static_cast<uint32_t>(row), widget);
  settle_ownership(widget, L);
}

void set_value(BarChart* self, int32_t column, int32_t row, float value) {
  // The chart takes the value first: column 2, row 0, value 1.5 arrive as (1.5, 2, 0).
  self->set_value(value, column, row);
}
