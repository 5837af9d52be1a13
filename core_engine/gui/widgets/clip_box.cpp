/*
 * Reports only a token minimum size on a clipped axis, so children there may outgrow the box, and
 * fits children to the box on an axis that is not clipped. The two flags steer both the minimum
 * size and the layout, so changing either one runs relayout.
 */
#include "core_engine/gui/widgets/clip_box.h"

#include <algorithm>
#include <vector>

#include "core_engine/misc/logging/logger.h"

ClipBox& ClipBox::operator=(const ClipBox& other) {
  log_message("Don't use this\n", "Clip Box", Logger::ERROR_MINOR, __FILE__, __LINE__);
  return *this;
}

ClipBox::ClipBox() {
  set_clip_content(true);
  config_widget("ClipBox");
}

ClipBox::~ClipBox() = default;

void ClipBox::set_clip_horizontal(bool on) {
  clip_horizontal = on;
  relayout();
}

void ClipBox::set_clip_vertical(bool on) {
  clip_vertical = on;
  relayout();
}

void ClipBox::relayout() {
  // The minimum size comes first, because the parent's layout may depend on it.
  update_min_size();
  resize_childs();
  if (parent) parent->resize_childs();
}

// Clipped, the width is kMinimum whatever the children need. Otherwise the widest visible child
// decides: children of 30 and 80 give 80, and none at all gives 5.
int32_t ClipBox::get_min_width_internal() {
  int32_t out = kMinimum;
  if (clip_horizontal) return out;
  for (const Widget* child : children) {
    if (child->is_visible()) out = std::max(out, child->get_min_width());
  }
  return out;
}

int32_t ClipBox::get_min_height_internal() {
  int32_t out = kMinimum;
  if (clip_vertical) return out;
  for (const Widget* child : children) {
    if (child->is_visible()) out = std::max(out, child->get_min_height());
  }
  return out;
}

void ClipBox::resize_childs_internal() {
  const std::vector<Widget*> current = children;
  for (Widget* child : current) {
    // Only the unclipped axis is forced to start at 0 and fill the box. On a clipped axis the
    // child keeps its position and size, so an offset set elsewhere survives a new layout.
    if (!clip_horizontal) {
      child->set_pos(0, child->get_pos_y());
      child->set_size(width, child->get_height());
    }
    if (!clip_vertical) {
      child->set_pos(child->get_pos_x(), 0);
      child->set_size(child->get_width(), height);
    }
  }
}
