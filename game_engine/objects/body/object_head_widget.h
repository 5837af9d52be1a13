#pragma once

#include "core_engine/gui/widgets/widget.h"

// The widget shown over an object's head, hosted by its body's widget node.
class ObjectHeadWidget : public Widget {
 public:
  ObjectHeadWidget();
  ~ObjectHeadWidget() override;
};
