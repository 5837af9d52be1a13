/*
 * Turns a default Slider horizontal, then gives it its own class name.
 */
#include "core_engine/gui/widgets/h_slider.h"

HSlider::HSlider() {
  set_vertical(false);
  Widget::config_widget("HSlider");
}
