#pragma once

#include "core_engine/gui/widgets/slider.h"

// A slider along x.
class HSlider : public Slider {
 public:
  HSlider();
};
