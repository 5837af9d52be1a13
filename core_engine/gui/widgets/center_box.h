#pragma once

#include "core_engine/gui/widgets/widget.h"

// Centres each child at its minimum size.
class CenterBox : public Widget {
 public:
  CenterBox();
  ~CenterBox() override;

  void resize_childs_internal() override;
};
