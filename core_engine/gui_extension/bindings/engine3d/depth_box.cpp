/*
 * Gives one depth to the box's own draw area and those below it by walking the widget tree.
 */
#include "core_engine/gui_extension/bindings/engine3d/depth_box.h"

#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

DepthBox::DepthBox() = default;

DepthBox::~DepthBox() = default;

void DepthBox::set_depth(float depth) {
  write_depth(*this, depth);
}

void DepthBox::write_depth(Widget& widget, float depth) {
  if (auto* area = dynamic_cast<Drawable_GUIMesh*>(widget.get_draw_area())) area->set_depth(depth);
  // Children are visited even when this widget's area is of another kind.
  for (int32_t i = 0; i < widget.get_child_count(); ++i) {
    if (Widget* child = widget.get_child(i)) write_depth(*child, depth);
  }
}
