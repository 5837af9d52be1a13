#pragma once

#include "core_engine/gui/widgets/scroll_bar.h"

// A scroll bar along y.
class VScrollBar : public ScrollBar {
 public:
  explicit VScrollBar(bool with_buttons = true);
};
