#pragma once

#include "core_engine/gui/widgets/box.h"

// A box packing its children top to bottom.
class VBox : public Box {
 public:
  VBox();
  ~VBox() override;
};
