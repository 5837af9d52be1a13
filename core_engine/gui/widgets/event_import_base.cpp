#include "core_engine/gui/widgets/event_import_base.h"

#include <algorithm>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/logging/logger.h"

namespace {

EventImportBase* instance = nullptr;

}  // namespace

EventImportBase::EventImportBase() : tooltip_registry(std::make_unique<TooltipRegistry>()) {
  if (instance != nullptr) {
    log_message("Multiple instances of EventImport\n", "Event Import", Logger::ERROR_MINOR,
                __FILE__, __LINE__);
    return;
  }
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->set_input_manager(this);
  instance = this;
  registered = true;
}

EventImportBase::~EventImportBase() {
  target_connection.disconnect();
  for (sigc::connection& c : tooltip_connections) c.disconnect();
  if (!registered) return;
  if (Renderizer* renderer = Renderizer::get_instance()) {
    if (renderer->input_manager == this) renderer->set_input_manager(nullptr);
  }
  if (instance == this) instance = nullptr;
}

EventImportBase* EventImportBase::get_instance() {
  return instance;
}

void EventImportBase::push_modal(Widget* widget) {
  modal_stack.push_back(widget);
}

void EventImportBase::pop_modal(Widget* widget) {
  if (!modal_stack.empty() && modal_stack.back() == widget) {
    modal_stack.pop_back();
    return;
  }
  auto found = std::find(modal_stack.begin(), modal_stack.end(), widget);
  log_message("Widget that lost modal is not at the begining of the modal stack\n",
              "Event Import SDL", Logger::WARNING, __FILE__, __LINE__);
  if (found != modal_stack.end()) modal_stack.erase(found);
}

void EventImportBase::set_toplevel_widget(Widget* widget) {
  toplevel = widget;
  hovered = widget;
  if (widget != nullptr) widget->set_focus(widget, true);
}

void EventImportBase::show_cursor_mode(int32_t mode) {
  cursor_mode = mode;
  if (cursor_manager) cursor_manager->set_cursor_mode(mode);
}

void EventImportBase::removed_from_tree(Widget* widget) {
  if (widget == nullptr) return;
  if (widget == pressed) {
    button_held = false;
    hovered = nullptr;
    pressed = nullptr;
    show_cursor_mode(target != nullptr ? target->get_cursor_mode() : int32_t{CURSOR_NORMAL});
    target = nullptr;
  }
  if (target == widget) target = nullptr;
  if (hovered == widget) hovered = nullptr;
  // The next event must not read a widget that left the tree.
  if (candidate == widget) candidate = nullptr;
  if (toplevel == widget) toplevel = nullptr;
  if (click_widget == widget) click_widget = nullptr;
  modal_stack.erase(std::remove(modal_stack.begin(), modal_stack.end(), widget), modal_stack.end());
}

bool EventImportBase::get_key_state(int32_t code) const {
  if (code < 0 || code >= kKeyStates) return false;
  return key_states[static_cast<size_t>(code)] != 0;
}

void EventImportBase::set_mouse_pos(const Point& p) {
  last_pointer_x = pointer_x = p.x;
  last_pointer_y = pointer_y = p.y;
}

Widget* EventImportBase::input_root() const {
  return modal_stack.empty() ? toplevel : modal_stack.back();
}

Widget* EventImportBase::find_widget_at(Widget* widget, int32_t px, int32_t py, bool& discard) {
  if (widget == nullptr) return nullptr;
  if (widget->get_input_mode() == Widget::INPUT_DISCARD) {
    discard = true;
    return nullptr;
  }
  if (px < 0 || py < 0 || px >= widget->get_width() || py >= widget->get_height() ||
      widget->get_draw_area() == nullptr) {
    return nullptr;
  }
  for (int32_t i = 0; i < widget->get_child_count(); ++i) {
    Widget* child = widget->get_child(i);
    if (child->get_input_mode() == Widget::INPUT_IGNORE || !child->is_visible()) continue;
    const int32_t cx = px - child->get_pos_x();
    const int32_t cy = py - child->get_pos_y();
    if (cx < 0 || cy < 0 || cx >= child->get_width() || cy >= child->get_height()) continue;
    Widget* found = find_widget_at(child, cx, cy, discard);
    if (discard) return nullptr;
    if (found != nullptr) return found;
  }
  switch (widget->get_input_mode()) {
    case Widget::INPUT_CHILDS_OR_DISCARD:
      discard = true;
      return nullptr;
    case Widget::INPUT_PROCESS:
      return widget;
    default:
      return nullptr;
  }
}

void EventImportBase::refresh_cursor(Widget* widget) {
  Widget* root = input_root();
  if (widget == nullptr || root == nullptr || root->get_draw_area() == nullptr) return;
  bool discard = false;
  Widget* under = find_widget_at(root, last_pointer_x - root->get_global_x(),
                                 last_pointer_y - root->get_global_y(), discard);
  if (under == widget) show_cursor_mode(widget->get_cursor_mode());
}
