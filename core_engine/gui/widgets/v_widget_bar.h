#pragma once

#include "core_engine/gui/widgets/widget_bar.h"

// The vertical widget bar.
class VWidgetBar : public WidgetBar {
 public:
  VWidgetBar();
  ~VWidgetBar() override;
};
