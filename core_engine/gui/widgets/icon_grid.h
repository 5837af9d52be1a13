#pragma once

#include "core_engine/gui/widgets/widget_grid.h"

// A widget grid under a class name of its own, so that skins and scripts
// can tell grids of icons from other grids.
class IconGrid : public WidgetGrid {
 public:
  IconGrid() { config_widget("IconGrid"); }
};
