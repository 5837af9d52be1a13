/*
 * Asks ScrollBar for the vertical axis, then sets the class name and skin item.
 */
#include "core_engine/gui/widgets/v_scroll_bar.h"

VScrollBar::VScrollBar(bool with_buttons) : ScrollBar(true, with_buttons) {
  Widget::config_widget("VScrollBar");
  set_skin_item("vscrollbar");
}
