#pragma once

#include "core_engine/gui/widgets/widget_group.h"

// The group of toggle, radio and check buttons: a member is active while
// pushed. Members that are not toggle buttons read as inactive.
class ToggleButtonGroup : public WidgetGroup {
 public:
  ToggleButtonGroup();
  ~ToggleButtonGroup() override;

  bool is_widget_active(Widget* widget) override;
  void set_widget_active(Widget* widget, bool active) override;
};
