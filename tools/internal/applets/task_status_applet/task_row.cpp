/*
 * Assembles the row once in the constructor and afterwards only passes skins on; the packing
 * order, the bar's scale and the input handling are fixed here, so callers set just texts and
 * values.
 */
#include "tools/internal/applets/task_status_applet/task_row.h"

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/skin.h"

TaskRow::TaskRow() {
  task_label.set_skin_item(kLabelSkinItem);
  progress_bar.set_skin_item(kBarSkinItem);
  progress_bar.set_default_min_size(kBarMinWidth, kBarMinHeight);
  progress_bar.set_min(0.0);
  progress_bar.set_max(kFullScale);
  progress_bar.set_val(0.0);
  extra_label.set_text("");
  // The order of this list is the display order, since each child is packed after the one before
  // it.
  for (Widget* child : {static_cast<Widget*>(&separator), static_cast<Widget*>(&task_label),
                        static_cast<Widget*>(&progress_bar), static_cast<Widget*>(&extra_label)}) {
    child->set_skip_on_input(true);
    pack_shrink(child);
  }
  mark_children_as_parts();
  // The strip's owner handles the pointer over a row, not the row.
  input.connect([](Event* event) {
    event->set_skip_to_parent(true);
    return false;
  });
}

TaskRow::~TaskRow() = default;

void TaskRow::set_skin_internal(Skin* item) {
  // Null leaves the children with the skins they have.
  if (!item) return;
  separator.set_skin(*item);
  task_label.set_skin(*item);
  progress_bar.set_skin(*item);
  extra_label.set_skin(*item);
  queue_redraw();
}
