#include "core_engine/gui/widgets/radio_button.h"

RadioButton::RadioButton(WidgetGroup* group) : ToggleButton(group) {
  config_widget("RadioButton");
}

RadioButton::~RadioButton() = default;
