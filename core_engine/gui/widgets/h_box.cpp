/*
 * Passes false to Box for left-to-right packing and takes the hbox skin.
 */
#include "core_engine/gui/widgets/h_box.h"

HBox::HBox() : Box(false) {
  config_widget("HorizontalBox");
  set_skin_item("hbox");
}

HBox::~HBox() = default;
