/*
 * Keeps a widget pinned to one edge of its parent. A new alignment, a new parent, the parent's
 * resize signal and the panel's own layout call all end in snap(), which works out position and
 * size afresh from the parent's current extent.
 */
#include "core_engine/gui/widgets/snap_panel.h"

SnapPanel::SnapPanel() {
  config_widget("SnapPanel");
}

SnapPanel::~SnapPanel() {
  parent_resize.disconnect();
}

void SnapPanel::set_align(int32_t value) {
  align = value;
  snap();
}

void SnapPanel::parent_attached() {
  parent_resize.disconnect();
  if (parent != nullptr) parent_resize = parent->resize.connect([this] { snap(); });
  snap();
}

void SnapPanel::resize_childs_internal() {
  snap();
}

void SnapPanel::snap() {
  // A parent left behind keeps its connection until the next attach.
  if (parent == nullptr || snapping) return;
  // A call that comes back through resize_childs_internal while position and size are being set
  // returns at once instead of recursing.
  snapping = true;
  const int32_t pw = parent->get_width();
  const int32_t ph = parent->get_height();
  switch (align) {
    case ALIGN_LEFT:
      set_pos(0, 0);
      set_size(min_width, ph);
      break;
    case ALIGN_TOP:
      set_pos(0, 0);
      set_size(pw, min_height);
      break;
    case ALIGN_RIGHT:
      // In a parent 200 wide, a minimum width of 30 puts the panel at x 170.
      set_pos(pw - min_width, 0);
      set_size(min_width, ph);
      break;
    case ALIGN_BOTTOM:
      set_pos(0, ph - min_height);
      set_size(pw, min_height);
      break;
    default:
      break;
  }
  snapping = false;
}
