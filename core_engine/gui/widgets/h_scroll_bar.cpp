/*
 * Passes false to ScrollBar for the x direction and takes its own skin item.
 */
#include "core_engine/gui/widgets/h_scroll_bar.h"

HScrollBar::HScrollBar(bool with_buttons) : ScrollBar(false, with_buttons) {
  Widget::config_widget("HScrollBar");
  set_skin_item("hscrollbar");
}
