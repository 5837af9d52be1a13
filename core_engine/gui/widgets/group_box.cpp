/*
 * Builds a column of title row and content box from member widgets; once construction ends, added
 * children go to the content, and the destructor detaches the parts that still have a parent.
 */
#include "core_engine/gui/widgets/group_box.h"

GroupBox::GroupBox() {
  add_child(&column);
  column.pack_shrink(&title_row);
  title_row.pack_shrink(&title_background);
  title_background.add_child(&title);
  title.set_text("");
  column.pack_expand(&content);
  title_background.set_style(StyleBox());
  set_borders(7, 2, 7, 7);
  config_widget("GroupBox");
  constructing = false;
  mark_children_as_parts();
}

GroupBox::~GroupBox() {
  for (Widget* part : {static_cast<Widget*>(&column), static_cast<Widget*>(&title_row),
                       static_cast<Widget*>(&title_background), static_cast<Widget*>(&title),
                       static_cast<Widget*>(&content)}) {
    if (part->get_parent() != nullptr) part->unparent();
  }
}

bool GroupBox::add_child(Widget* child) {
  // The flag is still set while the constructor adds its column.
  if (constructing) return Widget::add_child(child);
  return content.Widget::add_child(child);
}
