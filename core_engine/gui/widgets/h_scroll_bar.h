#pragma once

#include "core_engine/gui/widgets/scroll_bar.h"

// A scroll bar along x.
class HScrollBar : public ScrollBar {
 public:
  explicit HScrollBar(bool with_buttons = true);
};
