#pragma once

#include "core_engine/gui/widgets/widget_bar.h"

// The horizontal widget bar.
class HWidgetBar : public WidgetBar {
 public:
  HWidgetBar();
  ~HWidgetBar() override;
};
