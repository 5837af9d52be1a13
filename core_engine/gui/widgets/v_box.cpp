/*
 * Passes true to Box for the vertical axis, then sets the class name and skin item.
 */
#include "core_engine/gui/widgets/v_box.h"

VBox::VBox() : Box(true) {
  config_widget("VerticalBox");
  set_skin_item("vbox");
}

VBox::~VBox() = default;
