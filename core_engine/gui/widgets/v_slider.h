#pragma once

#include "core_engine/gui/widgets/slider.h"

// A slider along y.
class VSlider : public Slider {
 public:
  VSlider();
};
