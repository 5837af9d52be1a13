#include "core_engine/gui_extension/widget_node_top_widget.h"

#include <cstdint>

#include "core_engine/gui/widgets/event_import_base.h"

namespace {

// The event's point, or false for events that carry none.
bool event_point(Event& event, int32_t*& px, int32_t*& py) {
  switch (event.type) {
    case MOUSE_BUTTON:
      px = &event.mouse_button.x;
      py = &event.mouse_button.y;
      return true;
    case MOUSE_MOTION:
      px = &event.mouse_motion.x;
      py = &event.mouse_motion.y;
      return true;
    case MOUSE_WHEEL:
      px = &event.mouse_wheel.x;
      py = &event.mouse_wheel.y;
      return true;
    default:
      return false;
  }
}

}  // namespace

WidgetNodeTopWidget::WidgetNodeTopWidget() {
  config_widget("WidgetNodeTopWidget");
}

Widget* WidgetNodeTopWidget::find_target(int32_t& px, int32_t& py) {
  // The dispatcher's own walk, so that children skipped on input (a
  // button's label) leave the event to their parent.
  bool discard = false;
  Widget* found = EventImportBase::find_widget_at(this, px, py, discard);
  if (!found || discard) return nullptr;
  for (Widget* w = found; w && w != this; w = w->get_parent()) {
    px -= w->get_pos_x();
    py -= w->get_pos_y();
  }
  return found;
}

bool WidgetNodeTopWidget::handle_event(Event* event) {
  if (!event || delivering) return false;
  Event local = *event;
  int32_t* px = nullptr;
  int32_t* py = nullptr;
  if (!event_point(local, px, py)) return false;
  Widget* target = find_target(*px, *py);
  if (!target || target == this) return false;
  delivering = true;
  // As the dispatcher bubbles: a part that does not take the event (a
  // button's label) hands it to its parent, below this widget.
  bool taken = false;
  for (Widget* w = target; w && w != this && !taken; w = w->get_parent()) {
    taken = w->is_enabled() && w->handle_event(&local);
    *px += w->get_pos_x();
    *py += w->get_pos_y();
  }
  delivering = false;
  return taken;
}
