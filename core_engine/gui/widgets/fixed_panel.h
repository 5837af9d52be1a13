#pragma once

#include "core_engine/gui/widgets/panel.h"

// A panel under a class name of its own; its skin item stays "panel".
class FixedPanel : public Panel {
 public:
  FixedPanel();
  ~FixedPanel() override;
};
