#pragma once

#include "core_engine/gui/widgets/value_slider.h"

// A value slider with a vertical slider.
class VValueSlider : public ValueSlider {
 public:
  VValueSlider();
};
