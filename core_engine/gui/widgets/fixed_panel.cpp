/*
 * Adds nothing to Panel but its own name for config_widget.
 */
#include "core_engine/gui/widgets/fixed_panel.h"

FixedPanel::FixedPanel() {
  config_widget("FixedPanel");
}

FixedPanel::~FixedPanel() = default;
