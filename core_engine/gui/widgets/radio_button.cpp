/*
 * Builds a toggle button configured as "RadioButton", leaving the group to the base constructor.
 */
#include "core_engine/gui/widgets/radio_button.h"

RadioButton::RadioButton(WidgetGroup* group) : ToggleButton(group) {
  config_widget("RadioButton");
  mark_children_as_parts();
}

RadioButton::~RadioButton() = default;
