#pragma once

#include "core_engine/gui/widgets/value_slider.h"

// A value slider with a horizontal slider.
class HValueSlider : public ValueSlider {
 public:
  HValueSlider();
};
