#pragma once

#include "core_engine/gui/widgets/border_box.h"

// A border box with a raised frame; its children overlap the frame by one
// pixel on every side.
class BorderBox3D : public BorderBox {
 public:
  BorderBox3D();
  ~BorderBox3D() override;
};
