/*
 * Maps a group's active member to a toggle button's pushed state; setting the state a button
 * already has emits nothing, because set_toggle ignores it.
 */
#include "core_engine/gui/widgets/toggle_button_group.h"

#include "core_engine/gui/widgets/toggle_button.h"

ToggleButtonGroup::ToggleButtonGroup() = default;

ToggleButtonGroup::~ToggleButtonGroup() = default;

bool ToggleButtonGroup::is_widget_active(Widget* widget) {
  auto* button = dynamic_cast<ToggleButton*>(widget);
  return button != nullptr && button->is_pushed();
}

void ToggleButtonGroup::set_widget_active(Widget* widget, bool active) {
  if (auto* button = dynamic_cast<ToggleButton*>(widget)) button->set_toggle(active);
}
