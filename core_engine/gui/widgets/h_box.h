#pragma once

#include "core_engine/gui/widgets/box.h"

// A box packing its children left to right.
class HBox : public Box {
 public:
  HBox();
  ~HBox() override;
};
