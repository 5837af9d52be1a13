/*
 * Turns a Slider vertical, then sets its class name.
 */
#include "core_engine/gui/widgets/v_slider.h"

VSlider::VSlider() {
  set_vertical(true);
  Widget::config_widget("VSlider");
}
