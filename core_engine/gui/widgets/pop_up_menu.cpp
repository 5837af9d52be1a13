/*
 * Builds a modal menu from a column holding a clipped options box between two scroll buttons.
 * pop_up attaches it to a parent and starts a layout, in which fit_into_parent moves the menu up
 * or, when it is too tall, turns on clipping and shows the buttons. Scrolling shifts the options
 * box inside the clip, by a push or by timers that run while the mouse is over a button. Pushing
 * an option that is a button goes through close, while a click outside is dealt with in
 * handle_event.
 */
#include "core_engine/gui/widgets/pop_up_menu.h"

#include <algorithm>
#include <vector>

#include "core_engine/gui/widgets/drawable.h"

namespace {

constexpr int32_t kArrowSize = 12;

// The separators on both sides take the spare width equally, which keeps the arrow centred.
void build_scroll_button(Button& button, HBox& row, Separator& left, Arrow& arrow, Separator& right,
                         int32_t type) {
  arrow.set_type(type);
  arrow.set_default_min_size(kArrowSize, kArrowSize);
  row.pack_expand(&left);
  row.pack_shrink(&arrow);
  row.pack_expand(&right);
  button.add_child(&row);
}

// Callers loop over this copy because drop_option changes the child list as it goes.
std::vector<Widget*> children_of(const Widget& w) {
  std::vector<Widget*> out;
  for (int32_t i = 0; i < w.get_child_count(); ++i) out.push_back(w.get_child(i));
  return out;
}

}  // namespace

PopUpMenu::PopUpMenu() {
  build_scroll_button(up_button, up_row, up_left, up_arrow, up_right, 0);
  build_scroll_button(down_button, down_row, down_left, down_arrow, down_right, 1);
  clip.add_child(&options);
  body.pack_shrink(&up_button);
  body.pack_expand(&clip);
  body.pack_shrink(&down_button);
  add_child(&body);
  up_button.push.connect([this] { scroll_up(); });
  down_button.push.connect([this] { scroll_down(); });
  up_timer.event.connect([this] { scroll_up(); });
  down_timer.event.connect([this] { scroll_down(); });
  up_button.mouse_enter.connect([this] { up_timer.start(); });
  up_button.mouse_leave.connect([this] { up_timer.stop(); });
  down_button.mouse_enter.connect([this] { down_timer.start(); });
  down_button.mouse_leave.connect([this] { down_timer.stop(); });
  config_widget("PopUpMenu");
  // The buttons stay hidden until a layout finds the menu taller than its parent.
  up_button.hide();
  down_button.hide();
  clip.set_clip_horizontal(false);
  clip.set_clip_vertical(false);
  set_size(0, 0);
  mark_children_as_parts();
}

PopUpMenu::~PopUpMenu() {
  up_timer.stop();
  down_timer.stop();
  if (modal) release_modal();
  // Options the menu owns go with it; the others stay with their owners.
  for (Widget* option : children_of(options)) drop_option(option);
  // Children leave before their parents.
  Widget* members[] = {&up_left,    &up_arrow,    &up_right, &up_row,  &down_left,
                       &down_arrow, &down_right,  &down_row, &options, &up_button,
                       &clip,       &down_button, &body};
  for (Widget* w : members) {
    if (w->get_parent() != nullptr) w->unparent();
  }
}

// ---- Opening and closing.

void PopUpMenu::pop_up(Widget* new_parent, int32_t px, int32_t py) {
  if (new_parent == nullptr) return;
  // When the parent refuses the menu, it is neither shown nor made modal.
  if (parent != new_parent && new_parent->add_child(this)) return;
  set_pos(px, py);
  raise();
  show();
  // Opening an already open menu elsewhere must not take modality a second time.
  if (!modal) get_modal();
  // The layout comes last because fit_into_parent needs the new parent and position.
  resize_childs();
}

void PopUpMenu::close() {
  up_timer.stop();
  down_timer.stop();
  // The menu holds the focus when it or one of its options has it.
  Widget* holder = toplevel->poll_focus();
  while (holder != nullptr && holder != this) holder = holder->get_parent();
  // The focus is looked up before hiding and handed to the parent before unparenting, since both
  // steps can change what is read here. A focus held outside the menu is left where it is.
  const bool had_focus = holder == this;
  hide();
  release_modal();
  if (had_focus && parent != nullptr) toplevel->set_focus(parent, true);
  // Unparenting also drops the draw area.
  if (parent != nullptr) unparent();
}

bool PopUpMenu::handle_event(Event* event) {
  if (event->type != MOUSE_BUTTON) return BorderBox::handle_event(event);
  const Event::Mouse_Button& b = event->mouse_button;
  // Coordinates count from the menu's own corner, so with a width of 120, x = 119 is inside and
  // 120 is outside. A mouse button event is consumed in both cases.
  const bool inside = b.x >= 0 && b.x < width && b.y >= 0 && b.y < height;
  if (!inside && parent != nullptr) {
    hide();
    release_modal();
    unparent();
  }
  return true;
}

// ---- Options.

void PopUpMenu::add_option_widget(Widget* widget) {
  // A true result from pack_shrink means the widget was not taken, so nothing is connected.
  if (widget == nullptr || options.pack_shrink(widget)) return;
  if (auto* button = dynamic_cast<Button*>(widget)) {
    // The connection is kept with its widget so that drop_option can cut it; a widget that leaves
    // the menu alive then no longer closes it.
    option_pushes.emplace_back(widget, button->push.connect([this] { close(); }));
  }
  // The scrolling state is cleared because the next layout decides afresh whether it is needed.
  up_button.hide();
  down_button.hide();
  clip.set_clip_vertical(false);
}

Widget* PopUpMenu::get_option_widget(int32_t index) const {
  return options.get_child(index);
}

int32_t PopUpMenu::get_option_index(const Widget* widget) const {
  for (int32_t i = 0; i < options.get_child_count(); ++i) {
    if (options.get_child(i) == widget) return i;
  }
  return -1;
}

// The connections go first, while the widget still exists, so no entry is left with a dangling
// pointer.
void PopUpMenu::drop_option(Widget* widget) {
  for (auto it = option_pushes.begin(); it != option_pushes.end();) {
    if (it->first == widget) {
      it->second.disconnect();
      it = option_pushes.erase(it);
    } else {
      ++it;
    }
  }
  if (widget->get_parent_deletes()) {
    delete widget;
  } else {
    widget->unparent();
  }
}

void PopUpMenu::remove_option(int32_t index) {
  // The container logs a position outside its children.
  Widget* option = options.get_child(index);
  if (option != nullptr) drop_option(option);
}

void PopUpMenu::clear() {
  for (Widget* option : children_of(options)) drop_option(option);
}

// ---- Scrolling.

void PopUpMenu::scroll_up() {
  options.set_pos(options.get_pos_x(), std::min(0, options.get_pos_y() + scroll_step));
  clip.queue_redraw();
}

void PopUpMenu::scroll_down() {
  // The lowest offset puts the last option at the bottom edge. A clip of 100 and options of 260
  // give -160; options shorter than the clip give 0 and can't scroll.
  const int32_t lowest = std::min(0, clip.get_height() - options.get_height());
  options.set_pos(options.get_pos_x(), std::max(lowest, options.get_pos_y() - scroll_step));
  clip.queue_redraw();
}

// ---- Layout and drawing.

void PopUpMenu::fit_into_parent() {
  if (parent == nullptr) return;
  const int32_t room = parent->get_height();
  if (y + height <= room) return;
  const int32_t top = room - height;
  if (top >= 0) {
    set_pos(x, top);
    return;
  }
  clip.set_clip_vertical(true);
  up_button.show();
  down_button.show();
  set_pos(x, 0);
  set_size(width, room);
}

void PopUpMenu::resize_childs_internal() {
  // Fitting may change the menu's own size, so it has to precede the layout of the children.
  fit_into_parent();
  BorderBox::resize_childs_internal();
}

void PopUpMenu::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  area->draw_style(style, 0, 0, area->get_width(), area->get_height());
}
