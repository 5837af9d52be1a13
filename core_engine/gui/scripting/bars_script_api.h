#pragma once

#include <cstdint>

#include <lua.hpp>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/bar_chart.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_map.h"
#include "core_engine/gui/widgets/shading_panel.h"
#include "core_engine/gui/widgets/splitter.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/widget_grid.h"

// Splitters, shading panels, grids and charts for scripts. Main thread only.

// The panes, as panels.
Panel* get_first(Splitter* self);
Panel* get_second(Splitter* self);

PixMap* get_icon(ShadingPanel* self);
// The title bar's caption text.
Label* get_caption(ShadingPanel* self);
Button* get_button(ShadingPanel* self);

// Negative sizes are refused with a log line; the grid caps its cells.
void set_dimensions(WidgetGrid* self, int32_t width, int32_t height);
int32_t get_grid_width(const WidgetGrid* self);
int32_t get_grid_height(const WidgetGrid* self);
void add_allow_id(WidgetGrid* self, int32_t id);
// A cell outside the grid (negative included) adds nothing; a Lua-owned
// widget the cell will delete stops being Lua's.
void add_child_to_grid(WidgetGrid* self, int32_t column, int32_t row, Widget* widget, lua_State* L);

// Column and row first, as scripts give them.
void set_value(BarChart* self, int32_t column, int32_t row, float value);
