/*
 * Gives each child its minimum size and puts its middle on the middle of the box.
 */
#include "core_engine/gui/widgets/center_box.h"

#include <vector>

CenterBox::CenterBox() {
  config_widget("CenterBox");
}

CenterBox::~CenterBox() = default;

void CenterBox::resize_childs_internal() {
  // The copy keeps the loop valid should resizing change the child list.
  const std::vector<Widget*> current = children;
  for (Widget* child : current) {
    child->set_size(child->get_min_width(), child->get_min_height());
    // A child 31 wide in a box of 100 lands at 50 - 15 = 35; one wider than the box gets a
    // negative position.
    child->set_pos(width / 2 - child->get_width() / 2, height / 2 - child->get_height() / 2);
  }
}
