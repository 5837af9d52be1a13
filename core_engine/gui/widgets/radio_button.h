#pragma once

#include "core_engine/gui/widgets/toggle_button.h"

class WidgetGroup;

// A toggle button of a group in which at most one member is pushed.
class RadioButton : public ToggleButton {
 public:
  // Without a group, a new group of its own.
  explicit RadioButton(WidgetGroup* group = nullptr);
  ~RadioButton() override;
};
