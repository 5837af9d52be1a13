/*
 * Passes false to ValueSlider for a horizontal slider and sets the class name.
 */
#include "core_engine/gui/widgets/h_value_slider.h"

HValueSlider::HValueSlider() : ValueSlider(false) {
  config_widget("HValueSlider");
}
