/*
 * Turns platform events into widget input. process_event converts a native event, offers it to the
 * filters and passes it to dispatch, which picks a target and has deliver run the capture pass
 * and, if that leaves it unhandled, the bubble pass. A press, its drag and its release form a
 * gesture whose widget stays in `pressed`. Handlers can delete widgets along the way, so the raw
 * pointers kept here are nulled by removed_from_tree and forget_target and tested again after
 * callbacks. One timer opens tooltips for `hovered`, and a second one takes them down.
 */
#include "core_engine/gui/widgets/event_import_base.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/drag_data.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/logging/logger.h"

namespace {

EventImportBase* instance = nullptr;
EventImportBase::PlatformFactory platform_factory = nullptr;
EventImportBase::TooltipFactory tooltip_factory = nullptr;

constexpr uint32_t kTooltipPollMs = 50;
constexpr uint32_t kTooltipDisplayMs = 5000;
// The tooltip keeps this far left of the pointer when it would leave the
// window on the right.
constexpr int32_t kTooltipLeftGap = 5;

// False while a renderer exists and says the GUI takes no input.
bool gui_input_ready() {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer == nullptr || renderer->is_input_active();
}

bool is_pointer_event(int32_t type) {
  return type == MOUSE_MOTION || type == MOUSE_BUTTON || type == MOUSE_WHEEL;
}

// Relative movement adds up without bound while the pointer is locked.
int32_t add_clamped(int32_t sum, int32_t delta) {
  // The sum is taken in 64 bits, where two 32-bit values cannot overflow, and then held within
  // ±1073741824: 1073741820 plus 10 gives 1073741824. The limit also keeps the value away from the
  // smallest int32_t, whose std::abs in route_button would be undefined.
  constexpr int64_t kLimit = 1 << 30;
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{sum} + delta, -kLimit, kLimit));
}

int32_t drag_cursor_of(const DragData* data) {
  switch (data != nullptr ? data->kind : -1) {
    case 0:
      return CURSOR_DRAG_TEXT;
    case 1:
      return CURSOR_DRAG_IMAGE;
    default:
      return CURSOR_DRAG_DATA;
  }
}

}  // namespace

EventImportBase::EventImportBase()
    : tooltip_timer("tooltip_timer", kTooltipPollMs, kTooltipPollMs),
      tooltip_display_timer("tooltip_display_timer", kTooltipDisplayMs),
      tooltip_registry(std::make_unique<TooltipRegistry>()) {
  // The first object to register becomes the instance. A later one logs and returns with its
  // timers unconnected and `registered` untouched; the destructor tests that flag, so such an
  // object leaves the instance and the renderer alone.
  if (instance != nullptr) {
    log_message("Multiple instances of EventImport\n", "Event Import", Logger::ERROR_MINOR,
                __FILE__, __LINE__);
    return;
  }
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->set_input_manager(this);
  instance = this;
  registered = true;
  tooltip_timer.event.connect([this] { poll_tooltip(); });
  tooltip_display_timer.event.connect([this] { display_timer_expired(); });
}

EventImportBase::~EventImportBase() {
  tooltip_timer.stop();
  tooltip_display_timer.stop();
  target_connection.disconnect();
  drop_tooltip_connections();
  default_tooltip_connection.disconnect();
  // Its destructor still reaches this dispatcher as the instance.
  default_tooltip_widget.reset();
  drag_data.reset();
  if (!registered) return;
  if (Renderizer* renderer = Renderizer::get_instance()) {
    if (renderer->input_manager == this) renderer->set_input_manager(nullptr);
  }
  if (instance == this) instance = nullptr;
}

EventImportBase* EventImportBase::get_instance() {
  return instance;
}

void EventImportBase::set_platform_factory(PlatformFactory factory) {
  platform_factory = factory;
}

std::unique_ptr<EventImportBase> EventImportBase::create_platform_instance() {
  return platform_factory != nullptr ? platform_factory() : nullptr;
}

void EventImportBase::set_default_tooltip_factory(TooltipFactory factory) {
  tooltip_factory = factory;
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
  tooltip_timer.start();
}

void EventImportBase::add_event_filter(std::function<bool(Event*)> filter) {
  if (filter) event_filters.push_back(std::move(filter));
}

// A filter that returns true consumes the event before dispatch sees it, so later filters do not
// run and neither the key table nor the pointer position is updated. An event that converts to
// NONE skips the filters and is turned down by dispatch.
bool EventImportBase::process_event(const void* platform_event) {
  if (toplevel == nullptr || !processing_started) return false;
  Event event = convert(platform_event);
  if (event.type != NONE) {
    // By index: a filter may add filters.
    for (size_t i = 0; i < event_filters.size(); ++i) {
      if (event_filters[i](&event)) return true;
    }
  }
  return dispatch(event);
}

void EventImportBase::show_cursor_mode(int32_t mode) {
  cursor_mode = mode;
  if (cursor_manager) cursor_manager->set_cursor_mode(mode);
}

// ---- Dispatch.

bool EventImportBase::dispatch(Event& event) {
  Widget* root = input_root();
  switch (event.type) {
    case KEY: {
      target = toplevel != nullptr ? toplevel->poll_focus() : nullptr;
      Event::Key& key = event.key;
      // Codes beyond the table (a key without a code arrives as 65535)
      // keep no state.
      if (key.code >= kKeyStates) {
        key.echo = false;
      } else if (key.pressed) {
        // The table still holds the state before this press: code 65 pressed twice without a
        // release gives echo false, then true. The release sets the entry back to 0, so the next
        // press is fresh.
        key.echo = key_states[key.code] != 0;
        key_states[key.code] = 1;
      } else {
        key.echo = false;
        key_states[key.code] = 0;
      }
      break;
    }
    case MOUSE_MOTION:
      if (!route_motion(event, root)) return false;
      break;
    case MOUSE_BUTTON:
      if (!route_button(event, root)) return false;
      break;
    case MOUSE_WHEEL: {
      if (root == nullptr) return false;
      Event::Mouse_Wheel& wheel = event.mouse_wheel;
      bool discard = false;
      Widget* found = find_widget_at(root, wheel.x, wheel.y, discard);
      target = found != nullptr ? found : root;
      wheel.mod = get_key_modifier_status();
      wheel.x = wheel.x - target->get_global_x() + root->get_global_x();
      wheel.y = wheel.y - target->get_global_y() + root->get_global_y();
      break;
    }
    case FOCUS_CHANGE:
      // The release of a button held now goes to another window.
      if (event.focus_change.focus_out) {
        end_gesture();
        root = input_root();
      }
      target = toplevel;
      break;
    case QUIT_PROGRAM:
    case WINDOW_RESIZE:
      target = toplevel;
      break;
    default:
      return false;
  }
  // While a button is held, its widget captures the other kinds of input too, so a key event goes
  // there and not to the focused widget. A release has already cleared `button_held` in
  // route_button.
  if (button_held) target = pressed;
  if (target == nullptr) return false;
  const bool handled = deliver(event);
  // A nested dispatch or an end_gesture started by a handler clears the flag; the outer event then
  // leaves the cursor as the inner one set it.
  if (input_signal_active) refresh_cursor_after(event);
  input_signal_active = false;
  return handled;
}

bool EventImportBase::deliver(Event& event) {
  // The connection is made anew for each delivery, as the target can differ from event to event.
  // If a capture handler deletes the widget, forget_target nulls `target`, which the test before
  // the bubble pass relies on.
  target_connection.disconnect();
  target_connection = target->destroyed.connect([this](Widget* w) { forget_target(w); });
  input_signal_active = true;
  bool handled = target->input_capture(&event);
  // A capture handler may have destroyed the target.
  if (!handled && target != nullptr) handled = target->input_bubble(&event);
  return handled;
}

// Breaks off the gesture by sending a made-up release. The gesture fields are cleared before the
// delivery, so a handler that leads back here finds no button held and returns at once; the widget
// lives on in a local because `pressed` is null by then.
void EventImportBase::end_gesture() {
  held_buttons = 0;
  if (!button_held) return;
  Widget* widget = pressed;
  const int32_t index = gesture_button;
  button_held = false;
  pressed = nullptr;
  drag_data.reset();
  drag_state = 0;
  if (widget == nullptr) return;
  // The widget that holds the press (a splitter or slider drag, an armed
  // button) ends it as on its own release, outside it and without a click.
  Event release;
  release.type = MOUSE_BUTTON;
  Event::Mouse_Button& b = release.mouse_button;
  b.button_index = static_cast<uint8_t>(index);
  b.x_global = last_pointer_x;
  b.y_global = last_pointer_y;
  b.x = last_pointer_x - widget->get_global_x();
  b.y = last_pointer_y - widget->get_global_y();
  b.pressed = false;
  b.drag_mode = true;
  b.mod = get_key_modifier_status();
  // The callers pick their target afterwards.
  target = widget;
  ending_gesture = true;
  deliver(release);
  ending_gesture = false;
  input_signal_active = false;
  target = nullptr;
  click_widget = nullptr;
  show_cursor_mode(CURSOR_NORMAL);
}

bool EventImportBase::route_motion(Event& event, Widget* root) {
  Event::Mouse_Motion& motion = event.mouse_motion;
  if (motion.x_global == last_pointer_x && motion.y_global == last_pointer_y) return false;
  if (root == nullptr) return false;
  click_slop_x = add_clamped(click_slop_x, motion.x_relative);
  click_slop_y = add_clamped(click_slop_y, motion.y_relative);
  bool discard = false;
  Widget* found = find_widget_at(root, motion.x, motion.y, discard);
  candidate = found != nullptr ? found : root;
  last_pointer_x = motion.x_global;
  last_pointer_y = motion.y_global;
  motion.drag_mode = button_held;
  motion.x = motion.x - candidate->get_global_x() + root->get_global_x();
  motion.y = motion.y - candidate->get_global_y() + root->get_global_y();
  if (motion.x_relative == 0 && motion.y_relative == 0) return false;
  // The pressed widget is asked for drag data once per gesture: `drag_state` goes from 0 to 1 when
  // it supplies a record and to 2 when it declines, and both values keep later motions from asking
  // again. The release puts it back to 0.
  if (button_held && drag_state == 0 && pressed != nullptr) {
    const Widget::AliveToken source = pressed->alive_token();
    std::unique_ptr<DragData> data(
        pressed->drag_request_chain(motion.x, motion.y, motion.button_state));
    if (!source || pressed == nullptr) {
      // The source went in a handler and ended its gesture: no drag, and its
      // record drops on nothing.
      return false;
    }
    drag_data = std::move(data);
    drag_state = drag_data ? 1 : 2;
  }
  motion.dragging = drag_state == 1;
  target = button_held ? pressed : candidate;
  tooltip_anchor_x = motion.x_global;
  tooltip_anchor_y = motion.y_global;
  if (hovered != candidate) {
    if (tooltips_enabled) {
      hover_ms = 0;
      // This must precede the change of `hovered`, since hide_tooltip finds the tooltip to close
      // through the widget it was opened for.
      hide_tooltip();
      hover_stopwatch.restart();
      tooltip_timer.restart();
    }
    Widget* old = hovered;
    Widget* now = candidate;
    // The widget entered (or left) now counts as hovered, so that one that
    // goes in its handler is forgotten; the candidate reads none then.
    hovered = now;
    if (cursor_manager) cursor_manager->change_cursor_over_widget(old, now);
    hovered = candidate;
    if (target == nullptr) return false;
  }
  return true;
}

bool EventImportBase::route_button(Event& event, Widget* root) {
  Event::Mouse_Button& button = event.mouse_button;
  button.mod = get_key_modifier_status();
  const uint32_t bit = button.button_index < 32 ? 1u << button.button_index : 0u;
  // A press of a second button and the release of a button that holds no
  // gesture end the gesture held; a release of a button never seen pressed
  // here (pressed in another window) holds nothing.
  const bool own_release =
      !button.pressed && (held_buttons & bit) != 0 && button.button_index == gesture_button;
  // Only a press that grabbed the GUI (its widget or an ancestor went modal)
  // is broken off by another press: chords on other widgets stand.
  bool grabbed = false;
  if (pressed != nullptr && !modal_stack.empty()) {
    for (const Widget* w = pressed; w != nullptr && !grabbed; w = w->get_parent()) {
      grabbed = w == modal_stack.back();
    }
  }
  // A chord shows the second condition: with 1 pressed and then 3 on widgets that are not modal,
  // the gesture belongs to 3, so releasing 1 ends it early. end_gesture also empties
  // `held_buttons`, and the later release of 3 finds no gesture.
  if (button_held && ((button.pressed && grabbed) || (!button.pressed && !own_release))) {
    end_gesture();
    root = input_root();
  }
  if (button.pressed) {
    held_buttons |= bit;
  } else {
    held_buttons &= ~bit;
  }
  if (root == nullptr) return false;
  bool discard = false;
  Widget* found = find_widget_at(root, button.x, button.y, discard);
  target = found != nullptr ? found : root;
  // The position arrives in the root's coordinates and is moved into those of the widget found:
  // with the root at global x 100 and the target at 120, an x of 50 becomes 50 - 120 + 100 = 30.
  button.x = button.x - target->get_global_x() + root->get_global_x();
  button.y = button.y - target->get_global_y() + root->get_global_y();
  auto [entry, made] = click_info.try_emplace(button.button_index);
  ClickInfo& info = entry->second;
  if (button.pressed) {
    // A record made now starts a series: its stopwatch has timed no press.
    if (!made && info.stopwatch.get_elapsed() < kClickMicroseconds) {
      ++info.count;
    } else {
      info.stopwatch.restart();
      info.count = 0;
      click_position_x = button.x_global;
      click_position_y = button.y_global;
      click_widget = target;
    }
    button_held = true;
    gesture_button = button.button_index;
    pressed = target;
    if (tooltips_enabled) reset_tooltip();
    click_slop_x = click_slop_y = 0;
    return true;
  }
  // Net movement since the press decides: 5 pixels right and 5 back leave 0. The release must also
  // land on `click_widget`, which end_gesture nulls, so the real release after a gesture was
  // broken off makes no click.
  if (!made && std::abs(click_slop_x) < kClickSlop && std::abs(click_slop_y) < kClickSlop &&
      target == click_widget) {
    if (info.stopwatch.get_elapsed() < kClickMicroseconds) {
      button.click = true;
      button.doubleclick = info.count != 0;
    }
    click_position_x = button.x_global;
    click_position_y = button.y_global;
    click_widget = target;
  }
  click_slop_x = click_slop_y = 0;
  button.drag_mode = button_held;
  if (tooltips_enabled) {
    reset_tooltip();
    tooltip_anchor_x = button.x_global;
    tooltip_anchor_y = button.y_global;
  }
  if (button_held) {
    // Taken out first: a drop handler that moves the pressed widget out of
    // the tree must not free the record under the drop.
    std::unique_ptr<DragData> data = std::move(drag_data);
    // A drop handler may delete the target: the field forgets it then.
    if (drag_state == 1 && data && pressed != target &&
        target->drop_query_chain(button.x, button.y, data.get()) && target != nullptr) {
      target->drop_chain(button.x, button.y, data.get());
    }
    data.reset();
    target = pressed;
    button_held = false;
    drag_state = 0;
  }
  if (target == nullptr) {
    show_cursor_mode(CURSOR_NORMAL);
    return false;
  }
  show_cursor_mode(target->get_cursor_mode());
  return true;
}

// Runs after delivery, when handlers may have changed cursor modes or the tree. Outside plain
// motion and drags it therefore searches again at the last pointer position instead of relying on
// the target.
void EventImportBase::refresh_cursor_after(const Event& event) {
  if (event.type == MOUSE_MOTION && !button_held) {
    if (target != nullptr && target->get_cursor_mode() != cursor_mode) {
      show_cursor_mode(target->get_cursor_mode());
    }
    return;
  }
  if (event.type == MOUSE_MOTION && drag_state == 1) {
    const Event::Mouse_Motion& motion = event.mouse_motion;
    const bool drops = candidate != nullptr && candidate != target &&
                       candidate->drop_query_chain(motion.x, motion.y, drag_data.get());
    show_cursor_mode(drops ? int32_t{CURSOR_DRAG_DROP} : drag_cursor_of(drag_data.get()));
    return;
  }
  Widget* root = input_root();
  if (root == nullptr || root->get_draw_area() == nullptr) return;
  bool discard = false;
  Widget* under = find_widget_at(root, last_pointer_x - root->get_global_x(),
                                 last_pointer_y - root->get_global_y(), discard);
  if (under != nullptr && under->get_cursor_mode() != cursor_mode) {
    show_cursor_mode(under->get_cursor_mode());
  }
}

// Unlike end_gesture this sends no release, since the widget that would receive it is going away.
void EventImportBase::forget_pressed() {
  button_held = false;
  held_buttons = 0;
  pressed = nullptr;
  // The release that frees the record will not come to this gesture.
  drag_data.reset();
  drag_state = 0;
  show_cursor_mode(target != nullptr ? target->get_cursor_mode() : int32_t{CURSOR_NORMAL});
  target = nullptr;
}

// Drops the pointers to a widget that leaves, so later events cannot reach it. The tooltip is
// hidden first because hide_tooltip reads `hovered`. The modal stack loses each occurrence, not
// just the top one, and losing `toplevel` makes process_event refuse events until a new one is
// set.
void EventImportBase::removed_from_tree(Widget* widget) {
  if (widget == nullptr) return;
  // A tooltip shown for a widget that leaves would stay up for good.
  if (widget == hovered && !tooltip_connections.empty()) hide_tooltip();
  if (widget == pressed) {
    hovered = nullptr;
    forget_pressed();
  }
  if (target == widget) target = nullptr;
  if (hovered == widget) hovered = nullptr;
  // The next event must not read a widget that left the tree.
  if (candidate == widget) candidate = nullptr;
  if (toplevel == widget) toplevel = nullptr;
  if (click_widget == widget) click_widget = nullptr;
  modal_stack.erase(std::remove(modal_stack.begin(), modal_stack.end(), widget), modal_stack.end());
}

void EventImportBase::forget_target(Widget* widget) {
  if (widget == nullptr) return;
  if (widget == pressed) {
    candidate = nullptr;
    forget_pressed();
  }
  if (target == widget) target = nullptr;
  if (candidate == widget) candidate = nullptr;
  target_connection.disconnect();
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
  // An open modal replaces the top level as the start of the search. Since routing falls back to
  // the root when nothing is found, a click outside the modal still goes to the modal and not to
  // the widgets beneath it.
  return modal_stack.empty() ? toplevel : modal_stack.back();
}

bool EventImportBase::event_inside_widget(Widget* widget, const Event* event) {
  if (widget == nullptr || event == nullptr || !is_pointer_event(event->type)) return false;
  int32_t px = 0;
  int32_t py = 0;
  switch (event->type) {
    case MOUSE_MOTION:
      px = event->mouse_motion.x_global;
      py = event->mouse_motion.y_global;
      break;
    case MOUSE_BUTTON:
      px = event->mouse_button.x_global;
      py = event->mouse_button.y_global;
      break;
    default:
      px = event->mouse_wheel.x_global;
      py = event->mouse_wheel.y_global;
      break;
  }
  const int32_t gx = widget->get_global_x();
  const int32_t gy = widget->get_global_y();
  // The right and bottom edges are exclusive: with gx 10 and width 20, px 10 to 29 is inside and
  // 30 is not.
  return gx <= px && px < gx + widget->get_width() && gy <= py && py < gy + widget->get_height();
}

// Depth-first search in coordinates local to `widget`. Null with `discard` false lets the caller's
// loop try the next sibling; `discard` true ends the whole search. Callers must pass it in as
// false, since nothing here resets it.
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
  // The lowest index wins where siblings overlap. A child that is hidden or in INPUT_IGNORE is
  // passed over with its whole subtree. At px 50, a child at x 30 with width 40 is entered with cx
  // 20.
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
  // Reached when no child took the point. INPUT_PROCESS claims it for this widget,
  // INPUT_CHILDS_OR_DISCARD stops the search, and other modes leave it to a later sibling or the
  // parent.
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

void EventImportBase::notify_enter_leave(Widget* old_widget, Widget* new_widget) {
  Widget* common = Widget::common_parent(old_widget, new_widget);
  // Both chains are taken first: any handler may delete widgets of either.
  const std::vector<Widget::HeldWidget> leaving = Widget::collect_chain(old_widget, common);
  const std::vector<Widget::HeldWidget> entering = Widget::collect_chain(new_widget, common);
  // Leaving is reported before entering. `alive` is tested before each step because the hook just
  // run may have deleted the widget, and the remaining entries must still get their calls.
  for (const Widget::HeldWidget& held : leaving) {
    if (held.alive) held.widget->mouse_leave_hook();
    if (held.alive) held.widget->mouse_leave_hook_second();
    if (held.alive) emit_held(held.widget->mouse_leave);
  }
  for (const Widget::HeldWidget& held : entering) {
    if (held.alive) held.widget->mouse_enter_hook();
    if (held.alive) held.widget->mouse_enter_hook_second();
    if (held.alive) emit_held(held.widget->mouse_enter);
  }
}

// ---- Tooltips.

void EventImportBase::reset_tooltip() {
  hover_ms = 0;
  hide_tooltip();
  hover_stopwatch.restart();
}

void EventImportBase::poll_tooltip() {
  if (toplevel == nullptr || !gui_input_ready()) return;
  if (is_button_pressed(1) || is_button_pressed(4)) return;
  if (hovered == nullptr || !hovered->are_tooltips_enabled()) return;
  // Saturates: a pointer resting for hours must not overflow the sum.
  const int64_t sum = int64_t{hover_ms} + hover_stopwatch.get_elapsed() / 1000;
  hover_ms = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
  // Each tick past the delay calls show_tooltip again, which is how changed data reaches a tooltip
  // already open.
  if (hover_ms >= kTooltipDelayMs) show_tooltip();
}

// The widget's own tooltip comes before the shared default, which is built on first need. Hiding
// passes `make` as false, so closing a tooltip that was never opened does not create one.
Widget* EventImportBase::tooltip_widget_for(Widget* widget, bool make) {
  if (widget == nullptr) return nullptr;
  if (Widget* own = widget->find_tooltip_widget()) return own;
  if (!default_tooltip_widget && make && tooltip_factory != nullptr) {
    default_tooltip_widget = tooltip_factory();
    if (default_tooltip_widget) {
      // Whoever deletes it first, the dispatcher must not delete it again.
      default_tooltip_connection = default_tooltip_widget->destroyed.connect(
          [this](Widget*) { (void)default_tooltip_widget.release(); });
    }
  }
  return default_tooltip_widget.get();
}

void EventImportBase::drop_tooltip_connections() {
  // Moved out first: a disconnect may run a slot's destruction that
  // reaches this list.
  std::vector<sigc::connection> connections = std::move(tooltip_connections);
  tooltip_connections.clear();
  for (sigc::connection& c : connections) c.disconnect();
}

void EventImportBase::show_tooltip() {
  if (hovered == nullptr || toplevel == nullptr || !gui_input_ready()) return;
  DynamicDataStruct data = hovered->merged_tooltip_data();
  Widget* tooltip = tooltip_widget_for(hovered, true);
  if (tooltip == nullptr) return;
  const bool shown = tooltip->is_visible() && tooltip->get_parent() != nullptr;
  // Two cases act: data with no tooltip on screen opens one, and a visible one whose data changed
  // goes to open_tooltip, which refills it or closes it if the data is now empty. Polls that find
  // equal data do nothing.
  if (!data.empty() && !shown) {
    drop_tooltip_connections();
    tooltip_connections.push_back(hovered->update.connect([this] { open_tooltip(); }));
    tooltip_connections.push_back(hovered->destroyed.connect([this](Widget*) { hide_tooltip(); }));
    tooltip_connections.push_back(tooltip->hidden.connect([this] { drop_tooltip_connections(); }));
    tooltip_connections.push_back(
        tooltip->destroyed.connect([this](Widget*) { tooltip_updating = false; }));
    // A tooltip handler may delete the tooltip widget.
    const Widget::AliveToken alive = tooltip->alive_token();
    // The handlers get the data before the tooltip is placed, as placing depends on its size. On a
    // false result it is not placed, and `current_tooltip` keeps its old value.
    if (!emit_held(tooltip_registry->get_signal(tooltip), &data, true)) {
      hover_stopwatch.restart();
      return;
    }
    current_tooltip = data;
    if (alive) place_tooltip(tooltip);
  } else if (shown && !(data == current_tooltip)) {
    open_tooltip();
  }
}

void EventImportBase::open_tooltip() {
  // The flag stops recursion: a handler that emits `update` on the hovered widget would otherwise
  // come back here without end. hide_tooltip and the tooltip's `destroyed` slot clear it too.
  if (hovered == nullptr || tooltip_updating) return;
  tooltip_updating = true;
  DynamicDataStruct data = hovered->merged_tooltip_data();
  Widget* tooltip = tooltip_widget_for(hovered, true);
  if (tooltip == nullptr) {
    tooltip_updating = false;
    return;
  }
  if (!data.empty()) {
    const Widget::AliveToken alive = tooltip->alive_token();
    emit_held(tooltip_registry->get_signal(tooltip), &data, true);
    if (alive) place_tooltip(tooltip);
  } else {
    hide_tooltip();
  }
  current_tooltip = data;
  tooltip_updating = false;
}

void EventImportBase::hide_tooltip() {
  tooltip_display_timer.stop();
  if (hovered == nullptr) return;
  if (Widget* tooltip = tooltip_widget_for(hovered, false)) {
    DynamicDataStruct none;
    const Widget::AliveToken alive = tooltip->alive_token();
    // The handlers get empty data and false, and a false result from them keeps the tooltip from
    // being hidden here. `alive` stands second so that it is read after they ran.
    if (emit_held(tooltip_registry->get_signal(tooltip), &none, false) && alive) tooltip->hide();
  }
  drop_tooltip_connections();
  tooltip_updating = false;
}

void EventImportBase::display_timer_expired() {
  hide_tooltip();
  // The poll would show it again at once; it resumes when the pointer
  // reaches another widget.
  tooltip_timer.stop();
}

void EventImportBase::place_tooltip(Widget* tooltip) {
  if (tooltip == nullptr || toplevel == nullptr) return;
  tooltip->lock_resize();
  tooltip->unlock_resize();
  const int32_t window_width = toplevel->get_width();
  const int32_t window_height = toplevel->get_height();
  // The default place is below the pointer, flipped above or to the left where the tooltip would
  // not fit. In a window 800 wide, an anchor at 780 and a width of 100 reach 880, so px becomes
  // 780 - 5 - 100 = 675.
  auto place = [&](int32_t& px, int32_t& py) {
    py = tooltip_anchor_y + kTooltipGap;
    if (tooltip_anchor_y + tooltip->get_height() + kTooltipGap > window_height) {
      py = tooltip_anchor_y - kTooltipGap - tooltip->get_height();
    }
    px = tooltip_anchor_x;
    if (tooltip_anchor_x + tooltip->get_width() >= window_width) {
      px = tooltip_anchor_x - kTooltipLeftGap - tooltip->get_width();
    }
  };
  int32_t px = 0;
  int32_t py = 0;
  place(px, py);
  // A hidden tooltip at the same place still has to be shown.
  if (tooltip->get_pos_x() == px && tooltip->get_pos_y() == py && tooltip->is_visible() &&
      tooltip->get_parent() != nullptr) {
    return;
  }
  tooltip->set_pos(px, py);
  const Widget::AliveToken alive = tooltip->alive_token();
  // As a child of the top level the tooltip is positioned in that widget's coordinates. Adding,
  // showing and drawing can run handlers, hence the repeated checks of `alive`.
  if (tooltip->get_parent() == nullptr) toplevel->add_child(tooltip);
  if (!alive) return;
  tooltip->set_allow_focus(false);
  tooltip->show();
  if (!alive) return;
  tooltip_display_timer.restart();
  tooltip->draw_tree();
  if (!alive) return;
  // Showing and drawing may have changed the size, so the place is computed again. A flip to the
  // left can go negative, as in 40 - 5 - 100 = -65, and is raised to 0 so that the tooltip's left
  // edge stays in the window.
  place(px, py);
  tooltip->set_pos(std::max(px, 0), std::max(py, 0));
}
