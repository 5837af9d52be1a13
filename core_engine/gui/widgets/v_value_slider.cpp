/*
 * Has ValueSlider create a VSlider, then sets the class name.
 */
#include "core_engine/gui/widgets/v_value_slider.h"

VValueSlider::VValueSlider() : ValueSlider(true) {
  config_widget("VValueSlider");
}
