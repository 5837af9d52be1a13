/*
 * Holds the GUI tree together: minimum sizes climb from child to parent, layout and draw areas go
 * down, and focus, input and drags walk the same links. Joining a parent links the child, gives
 * its subtree draw areas and then updates the minimum sizes above it. A size change goes through
 * push_size, which lays the children out and then announces the resize. Focus for a whole tree is
 * stored in its top widget. Hooks and signal handlers may delete widgets midway, so methods take
 * an alive token first and test it before they touch members again.
 */
#include "core_engine/gui/widgets/widget.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/gui_open_values.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/layout_walk.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kContainerModule = "Widget Container";
constexpr const char* kSizeModule = "Widget Size";

void log_line(const std::string& text, const char* module, int level) {
  log_message(text, module, level, __FILE__, __LINE__);
}

std::string address_of(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// A computed size in whole pixels: truncated, and kept within what the size
// setters accept so that the conversion is defined.
int32_t clamp_size(double value) {
  // The size setters refuse a size equal to MAX_WIDGET_SIZE, so computed sizes stop one below it.
  constexpr double kLimit = MAX_WIDGET_SIZE - 1;
  // std::clamp lets NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

// pos + size within int32: scripts place widgets anywhere.
int32_t edge(int32_t pos, int32_t size) {
  // The sum is taken in 64 bits: a position of INT32_MAX - 5 with a size of 10 gives INT32_MAX
  // instead of overflowing.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{pos} + size, INT32_MIN, INT32_MAX));
}

std::atomic<Widget::ScriptDestroyHook> script_destroy_hook{nullptr};

// Walks up from `of`, which counts as its own ancestor; a null `of` gives false.
bool is_ancestor_or_self(const Widget* candidate, const Widget* of) {
  for (const Widget* w = of; w != nullptr; w = w->get_parent()) {
    if (w == candidate) return true;
  }
  return false;
}

}  // namespace

// The widget starts as the top of a tree of one, so `toplevel` can be followed before it has a
// parent.
Widget::Widget() : toplevel(this) {
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    set_tooltip_widget(dispatcher->get_tooltip_registry().find("default"));
  } else {
    log_line("Trying to register " + type + " at event_import == NULL\n", "Widget",
             Logger::ERROR_MINOR);
  }
  // A derived constructor runs later and may call this again with its own name, which then
  // replaces "Widget".
  config_widget("Widget");
}

// The derived parts are already destroyed here, so a virtual call on this widget reaches Widget's
// own version. Focus, signals and modal state are dealt with while the tree links are still
// intact; the children go next, and the widget leaves its parent after them.
Widget::~Widget() {
  if (script_watched) {
    script_watched = false;
    if (ScriptDestroyHook hook = script_destroy_hook.load()) hook(this);
  }
  // A resize of the autoscale parent must not reach a widget being torn down.
  if (autoscaling) autoscaling->parent_connection.disconnect();
  // Locks the children as well, so that unlinking them below does not start layouts in a tree that
  // is being taken apart.
  lock_resize();
  if (focus_held) release_focus();
  emit_held(destroyed, this);
  if (modal) release_modal();
  // Front first, taken from the back of the reversed list: each child
  // leaves at the end, which costs no move of its siblings.
  std::reverse(children.begin(), children.end());
  while (!children.empty()) {
    Widget* child = children.back();
    // Only children marked parent_deletes are freed here. The others are detached and remain with
    // whoever owns them.
    if (child->parent_deletes) {
      delete child;
    } else {
      // Unforced, so nothing happens if the top widget does not take focus; unparent then moves
      // the focus itself.
      if (child->focus_held) toplevel->set_focus(toplevel, false);
      child->unparent();
    }
    // A child that stayed (it refused to leave) must not stop the loop.
    if (!children.empty() && children.back() == child) children.pop_back();
  }
  if (parent != nullptr) unparent();
  // A forced focus holder that does not take focus holds no flag.
  if (toplevel != nullptr && toplevel->focused == this) toplevel->focused = nullptr;
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    // Ends a delivery that is under way; input_bubble checks for this between its steps through
    // delivery_active.
    dispatcher->stop_input_signal();
    dispatcher->removed_from_tree(this);
    dispatcher->get_tooltip_registry().forget(this);
  }
  // Only now: the steps above still work on the whole widget.
  *alive_flag = false;
}

// A null hook turns the notification off, since the destructor tests the pointer it loads.
void Widget::set_script_destroy_hook(ScriptDestroyHook hook) {
  script_destroy_hook.store(hook);
}

void Widget::config_widget(const std::string& class_name) {
  // The log lines print this name, and scale_subtree compares it with its list of class names.
  type = class_name;
  create_config();
}

// ---- Tree.

bool Widget::add_child(Widget* child) {
  // True means the child was not inserted by this call. False means it was, even if a handler has
  // deleted or moved it since.
  if (child == nullptr) {
    log_line("Trying to add a null widget, returning...\n", kContainerModule, Logger::ERROR_SEVERE);
    return true;
  }
  if (child->parent == this) {
    log_line("ERROR BUILDING YOUR GUI! you are adding the same widget \"" + child->type + "\"(" +
                 address_of(child) + ") to widget \"" + type + "\"(" + address_of(this) +
                 ") twice!\n",
             kContainerModule, Logger::ERROR_SEVERE);
    return true;
  }
  if (is_ancestor_or_self(child, this)) {
    log_line(
        "ERROR BUILDING YOUR GUI! you are adding a widget twice to the tree in a cyclic way!\n",
        kContainerModule, Logger::ERROR_SEVERE);
    return true;
  }
  if (child->parent != nullptr) {
    // In two child lists at once the widget would be freed twice.
    child->set_parent(this);
    return true;
  }
  // Counts this widget and its ancestors. A widget two levels below the top has depth 3, so a
  // child with a subtree of height 2 needs 5 levels, which must not exceed kMaxDepth.
  int32_t depth = 0;
  for (const Widget* w = this; w != nullptr; w = w->parent) ++depth;
  if (depth + child->subtree_height() > kMaxDepth) {
    log_line("ERROR BUILDING YOUR GUI! adding widget \"" + child->type + "\"(" + address_of(child) +
                 ") to widget \"" + type + "\"(" + address_of(this) +
                 ") makes the tree deeper than " + std::to_string(kMaxDepth) + " levels!\n",
             kContainerModule, Logger::ERROR_SEVERE);
    return true;
  }
  // Kept sorted by priority, highest first, equal ones in the order they
  // came: the child goes behind every child of its priority or higher.
  auto place = children.end();
  while (place != children.begin() && (*(place - 1))->priority < child->priority) --place;
  // With priorities 5, 3, 3, 1 a new child of priority 3 goes to index 3, just before the 1.
  children.insert(place, child);
  // Must come before set_parent: once linked, the child reports changes as old and new values, and
  // the old ones have to be counted already.
  child_joined(child);
  const AliveToken alive = alive_token();
  const AliveToken child_alive = child->alive_token();
  child->set_parent(this);
  if (!child_alive) return false;
  child->parent_attached();
  if (child_alive) emit_held(child->added_to_parent_signal);
  // A handler may have deleted or moved either of them.
  if (child_alive && child->parent == this) child->update_min_size();
  // The child's own update stops early if its minimum did not change, so this widget has to be
  // recomputed separately to count the newcomer.
  if (alive) update_min_size();
  return false;
}

// Takes the child out of the list and the cached bounds and tells the listeners. The child's
// parent pointer stays set; unparent clears it afterwards.
void Widget::remove_child(Widget* child) {
  // From the back: a destructor hands its children over from there.
  auto back = std::find(children.rbegin(), children.rend(), child);
  // base() of a reverse iterator points one past its element, hence the step back. A failed search
  // is mapped to end().
  auto found = back == children.rend() ? children.end() : std::prev(back.base());
  if (child == nullptr || found == children.end()) {
    log_line(
        "Attempt to remove an unexistent child " + (child ? child->type : std::string()) + "\n",
        kContainerModule, Logger::ERROR_MINOR);
    return;
  }
  const AliveToken alive = alive_token();
  if (child->focus_held) {
    // Forced, so this widget takes the focus over even if it does not normally accept it and the
    // leaving child gives up its flag.
    toplevel->set_focus(this, true);
    // A focus handler may have changed the list.
    if (!alive) return;
    back = std::find(children.rbegin(), children.rend(), child);
    if (back == children.rend()) return;
    found = std::prev(back.base());
  }
  children.erase(found);
  // Runs after the erase because child_left resets the bounds when it finds the list empty.
  child_left(child);
  child_removed_hook(child);
  if (!alive) return;
  emit_held(child_removed, child);
  if (alive) update_min_size();
}

// Sets the child's side of the link only; add_child does the insertion into the list. It calls
// itself for the children with an unchanged parent, which renews their toplevel, lock and draw
// area.
void Widget::set_parent(Widget* new_parent) {
  if (parent != nullptr && parent != new_parent) {
    log_line("Trying to reparent widget! run unparent() first!\n", "GUI", Logger::ERROR_SEVERE);
    return;
  }
  // Under the parent it has (its subtree taking a new draw area), no cycle
  // can start here: the walk up, once per widget of the subtree, is spared.
  if (new_parent != nullptr && new_parent != parent && is_ancestor_or_self(this, new_parent)) {
    log_line(
        "ERROR BUILDING YOUR GUI! you are adding a widget twice to the tree in a cyclic way!\n",
        kContainerModule, Logger::ERROR_SEVERE);
    return;
  }
  parent = new_parent;
  // Copied from the parent, which must be up to date itself; the recursion below therefore goes
  // from the top down.
  toplevel = new_parent != nullptr ? new_parent->toplevel : this;
  // A locked parent locks what joins it. An unlocked parent does not release a lock the widget
  // already has.
  if (new_parent != nullptr && new_parent->resize_locked) resize_locked = true;
  std::unique_ptr<Drawable> area;
  if (new_parent != nullptr && new_parent->draw_area) area = new_parent->draw_area->create_child();
  // A resize handler on the way may delete this widget or a child.
  const AliveToken alive = alive_token();
  // Ownership passes to change_draw_area. Under a parent without an area the pointer is null, and
  // the widget loses the area it had.
  change_draw_area(area.release());
  if (!alive) return;
  place_draw_area();
  // Indexed, with the size read again on each turn, because handlers may change the list during
  // the loop.
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->set_parent(this);
    if (!alive) return;
  }
}

namespace {

// Depth first: the children's areas go before their parent's.
void drop_areas(Widget* widget, void (*drop)(Widget*)) {
  for (int32_t i = 0; i < widget->get_child_count(); ++i) drop_areas(widget->get_child(i), drop);
  drop(widget);
}

}  // namespace

// Leaves the parent and makes the subtree a tree of its own. The parent pointer is cleared late
// because moving the focus and remove_child still need the old links.
void Widget::unparent() {
  Widget* old_top = toplevel;
  // Focus and removal handlers may delete this widget or its tree.
  const AliveToken alive = alive_token();
  const AliveToken top_alive = old_top != nullptr ? old_top->alive_token() : AliveToken();
  // Offers the focus to the parent without force. If the parent does not take focus, remove_child
  // forces it there.
  if (focus_held && parent != nullptr) toplevel->set_focus(parent, false);
  if (!alive) return;
  if (parent != nullptr) parent->remove_child(this);
  if (!alive) return;
  // The old top may have been deleted by a handler and must not be asked for its focus then.
  if (!top_alive) old_top = nullptr;
  // A holder inside the subtree that took the focus by force keeps no flag
  // for remove_child to see.
  if (old_top != nullptr && old_top != this && old_top->focused != nullptr &&
      is_ancestor_or_self(this, old_top->focused)) {
    // Finds the nearest ancestor that takes focus. If there is none, keeper is null and the old
    // tree is left without a holder.
    Widget* keeper = parent;
    while (keeper != nullptr && !keeper->allow_focus) keeper = keeper->parent;
    old_top->set_focus(keeper, true);
  }
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    // The subtree is listed before the dispatcher hears of it. Children are pushed in reverse so
    // that they come off the stack in list order, parents ahead of their children.
    std::vector<Widget*> subtree;
    std::vector<Widget*> stack{this};
    while (!stack.empty()) {
      Widget* w = stack.back();
      stack.pop_back();
      subtree.push_back(w);
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    for (Widget* w : subtree) dispatcher->removed_from_tree(w);
  }
  parent = nullptr;
  // The subtree is a tree of its own now. Walked in place: a set of the
  // subtree cost an allocation per widget, on every unparent.
  const auto take_over = [this](const auto& self, const Widget* w) -> void {
    // The lambda gets itself as an argument because a lambda cannot name itself in order to
    // recurse.
    for (Widget* child : w->children) {
      child->toplevel = this;
      self(self, child);
    }
  };
  take_over(take_over, this);
  toplevel = this;
  drop_areas(this, [](Widget* w) { w->change_draw_area(nullptr); });
}

// Takes ownership of the area. Given the area it already has, it only applies clipping, size and
// position again; going from null to null does nothing.
void Widget::change_draw_area(Drawable* area) {
  const AliveToken alive = alive_token();
  if (area == draw_area.get()) {
    if (area == nullptr) return;
  } else {
    // Runs while the old area still exists; the reset on the next line destroys that area.
    remove_draw_area_internal(area);
    draw_area.reset(area);
    set_draw_area_internal();
    // The new area may change what the widget needs, and the resize this causes can run handlers,
    // hence the check after it.
    update_min_size();
    if (!alive) return;
  }
  if (draw_area) draw_area->set_clipping(clip_content);
  // False means that a handler deleted this widget, so no member may be touched any more.
  if (!push_size()) return;
  place_draw_area();
}

void Widget::set_draw_area(Drawable* area) {
  change_draw_area(area);
}

void Widget::place_draw_area() {
  if (!draw_area) return;
  // The offset is stored unclamped, so the sum is taken in 64 bits and then limited to int32.
  draw_area->set_x(clamp_to_int32(int64_t{x} + offset_x));
  draw_area->set_y(clamp_to_int32(int64_t{y} + offset_y));
}

Widget* Widget::get_child(int32_t index) const {
  if (index < 0 || index >= get_child_count()) {
    log_line("Requested unexisting child\n", kContainerModule, Logger::ERROR_MINOR);
    return nullptr;
  }
  return children[static_cast<size_t>(index)];
}

void Widget::sort_children() {
  // Stable, so children of equal priority keep their order, including one set by raise_child.
  std::stable_sort(children.begin(), children.end(),
                   [](const Widget* a, const Widget* b) { return a->priority > b->priority; });
}

void Widget::change_priority(int32_t new_priority) {
  const bool changed = new_priority != priority;
  priority = new_priority;
  // Given A, B, C with priorities 3, 2, 1, lowering A to 2 leaves it ahead of B, while raising C
  // to 2 leaves it behind B.
  if (parent != nullptr && changed) parent->sort_children();
}

// Index 0 is the front: draw_tree paints the list from its back, so the first child ends up on
// top. Raising moves a child ahead of its equals but not past a higher priority.
void Widget::raise_child(Widget* child) {
  auto found = std::find(children.begin(), children.end(), child);
  if (found == children.end()) return;
  // Taken out first so that the search below cannot find the child itself. With priorities 5, 3a,
  // 3b, 1, raising 3b gives 5, 3b, 3a, 1.
  children.erase(found);
  auto front = std::find_if(children.begin(), children.end(),
                            [&](const Widget* w) { return w->priority == child->priority; });
  if (front == children.end()) {
    // Without an equal the child goes before the first lower priority, or to the end if there is
    // none.
    front = std::find_if(children.begin(), children.end(),
                         [&](const Widget* w) { return w->priority < child->priority; });
  }
  children.insert(front, child);
}

void Widget::raise() {
  if (parent != nullptr) parent->raise_child(this);
}

// Finds the nearest widget on both chains, which may be `a` or `b` itself. Two separate trees or a
// null argument give null.
Widget* Widget::common_parent(Widget* a, Widget* b) {
  for (Widget* w = a; w != nullptr; w = w->parent) {
    for (Widget* v = b; v != nullptr; v = v->parent) {
      if (w == v) return w;
    }
  }
  return nullptr;
}

// The widget itself is not part of the result.
std::set<Widget*> Widget::collect_descendants(Widget* widget) {
  std::set<Widget*> out;
  if (widget == nullptr) return out;
  std::vector<Widget*> stack(widget->children.begin(), widget->children.end());
  while (!stack.empty()) {
    Widget* w = stack.back();
    stack.pop_back();
    // A widget already in the set is not expanded again.
    if (!out.insert(w).second) continue;
    stack.insert(stack.end(), w->children.begin(), w->children.end());
  }
  return out;
}

// ---- Attributes.

void Widget::show(bool on) {
  if (!on) {
    hide();
    return;
  }
  if (visible) return;
  // Set before the parent is updated, so that code run by that update already sees the widget as
  // visible.
  visible = true;
  queue_redraw();
  const AliveToken alive = alive_token();
  if (parent != nullptr) {
    parent->queue_redraw();
    parent->update_min_size();
    if (!alive) return;
  }
  // Goes through the whole subtree, since the descendants need new minimum sizes and a redraw as
  // well.
  queue_redraw_childs();
  if (!alive) return;
  show_hook();
  if (alive) emit_held(shown);
}

void Widget::hide() {
  if (!visible) return;
  visible = false;
  const AliveToken alive = alive_token();
  if (parent != nullptr) {
    const AliveToken parent_alive = parent->alive_token();
    parent->queue_redraw();
    parent->resize_childs();
    // The layout may have run a handler that deleted or detached this widget, so the parent
    // pointer is tested again as well as both tokens.
    if (parent_alive && alive && parent != nullptr) parent->update_min_size();
    if (!alive) return;
  }
  // The focus flag is also set on focusable ancestors of the holder, so hiding a focusable
  // container takes the focus away from a widget inside it.
  release_focus();
  if (!alive) return;
  hide_hook();
  if (alive) emit_held(hidden);
}

void Widget::enable(bool on) {
  enabled = on;
  queue_redraw();
  update_min_size();
  // The children's own flags stay as they are, but is_enabled looks at the ancestors, so their
  // appearance may change too.
  for (Widget* child : children) child->queue_redraw_childs();
}

bool Widget::is_enabled() const {
  for (const Widget* w = this; w != nullptr; w = w->parent) {
    if (!w->enabled) return false;
  }
  return true;
}

void Widget::set_pos(int32_t px, int32_t py) {
  // The old edges must be taken before the move: the parent removes exactly these values from its
  // cached bounds.
  const int32_t old_right = edge(x, width);
  const int32_t old_bottom = edge(y, height);
  // Held within the extent limit: global positions add a position for
  // every level of the tree.
  x = clamp_widget_extent(px);
  y = clamp_widget_extent(py);
  notify_extent(old_right, old_bottom);
  place_draw_area();
}

// Moves only the draw area. The position and the parent's cached extents do not include the
// offset.
void Widget::set_offset(int32_t dx, int32_t dy) {
  offset_x = dx;
  offset_y = dy;
  place_draw_area();
  queue_redraw();
}

void Widget::set_input_mode(const std::string& mode) {
  static const std::pair<const char*, int32_t> kModes[] = {
      {"process", INPUT_PROCESS},
      {"ignore", INPUT_IGNORE},
      {"discard", INPUT_DISCARD},
      {"childs", INPUT_CHILDS},
      {"childs-or-discard", INPUT_CHILDS_OR_DISCARD}};
  // A name not in the table leaves the mode as it was.
  for (const auto& [name, value] : kModes) {
    if (mode == name) input_mode = value;
  }
}

void Widget::set_skip_on_input(bool skip) {
  input_mode = skip ? INPUT_IGNORE : INPUT_PROCESS;
}

void Widget::set_cursor_mode(int32_t mode) {
  cursor_mode = mode;
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    dispatcher->refresh_cursor(this);
  }
  emit_held(cursor_changed);
}

// CURSOR_PARENT defers to the parent, level by level. If the top widget has it as well,
// CURSOR_PARENT itself is returned.
int32_t Widget::get_cursor_mode() const {
  const Widget* w = this;
  while (w->cursor_mode == CURSOR_PARENT && w->parent != nullptr) w = w->parent;
  return w->cursor_mode;
}

void Widget::set_alpha(uint8_t alpha) {
  // Without a draw area the value is dropped; it is not stored for a later area.
  if (draw_area) draw_area->set_alpha(alpha);
}

int32_t Widget::get_global_x() {
  if (!draw_area) {
    log_line("Top level widget isn't a screen\n", "Window", Logger::WARNING);
    return -1;
  }
  return draw_area->get_screen_x();
}

int32_t Widget::get_global_y() {
  if (!draw_area) {
    log_line("Top level widget isn't a screen\n", "Window", Logger::WARNING);
    return -1;
  }
  return draw_area->get_screen_y();
}

// ---- Tooltips.

void Widget::set_tooltip(const char* text) {
  if (text == nullptr || *text == '\0') {
    clear_tooltip();
    return;
  }
  tooltip_data.set_str_var("text", text);
}

std::string Widget::get_tooltip() const {
  // A missing entry and one that is not a string both count as no tooltip.
  if (!tooltip_data.is_var("text") ||
      tooltip_data.get_var_type("text") != DynamicDataStruct::T_STRING) {
    return {};
  }
  return tooltip_data.get_str_var("text");
}

std::string Widget::find_tooltip() const {
  for (const Widget* w = this; w != nullptr; w = w->parent) {
    std::string text = w->get_tooltip();
    if (!text.empty()) return text;
  }
  return {};
}

DynamicDataStruct Widget::merged_tooltip_data() const {
  std::vector<const Widget*> chain;
  for (const Widget* w = this; w != nullptr; w = w->parent) chain.push_back(w);
  DynamicDataStruct merged;
  // Applied from the top of the tree downwards, so this widget's own data is merged last.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) merged.update_from((*it)->tooltip_data);
  return merged;
}

bool Widget::are_tooltips_enabled() const {
  for (const Widget* w = this; w != nullptr; w = w->parent) {
    if (!w->tooltips_enabled) return false;
  }
  return true;
}

void Widget::set_tooltip_widget(Widget* widget) {
  // Dropped first, so that only the current tooltip widget's destruction is being watched.
  tooltip_widget_connection.disconnect();
  tooltip_widget = widget;
  // Scripts register their own tooltip widgets: one that dies is forgotten.
  if (widget != nullptr && widget != this) {
    tooltip_widget_connection =
        widget->destroyed.connect(sigc::mem_fun(*this, &Widget::forget_tooltip_widget));
  }
}

void Widget::forget_tooltip_widget(Widget* gone) {
  if (tooltip_widget == gone) tooltip_widget = nullptr;
  tooltip_widget_connection.disconnect();
}

Widget* Widget::set_tooltip_widget(const std::string& name) {
  // Stays null without a dispatcher, and the call then clears the current tooltip widget.
  Widget* widget = nullptr;
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    widget = dispatcher->get_tooltip_registry().find(name);
  }
  set_tooltip_widget(widget);
  return widget;
}

Widget* Widget::find_tooltip_widget() const {
  for (const Widget* w = this; w != nullptr; w = w->parent) {
    // The nearest visible tooltip widget wins at once.
    if (w->tooltip_widget != nullptr && w->tooltip_widget->is_visible()) return w->tooltip_widget;
    // The search ends at the first widget with tooltip data or at the top. Its tooltip widget is
    // returned even if it is hidden or null.
    if (!w->tooltip_data.empty() || w->parent == nullptr) return w->tooltip_widget;
  }
  return nullptr;
}

// Only the nearest widget with a listener on `update` emits it; its ancestors are not told.
void Widget::notify_update() {
  for (Widget* w = this; w != nullptr; w = w->parent) {
    if (!w->update.empty()) {
      emit_held(w->update);
      return;
    }
  }
}

// ---- Focus and modal state.

// The flag changes first: a handler that deletes the widget must not make
// its destructor give the focus up a second time.
void Widget::focus_out_step() {
  focus_held = false;
  const AliveToken alive = alive_token();
  focus_out_hook();
  if (alive) focus_out_hook_second();
  if (alive) emit_held(focus_out);
  if (alive) queue_redraw();
}

void Widget::focus_in_step() {
  // The flag means that this widget or one below it holds the focus: set_focus runs this step for
  // focusable ancestors of the new holder too.
  focus_held = true;
  const AliveToken alive = alive_token();
  focus_in_hook();
  if (alive) focus_in_hook_second();
  if (alive) emit_held(focus_in);
  if (alive) queue_redraw();
}

void Widget::set_focus(Widget* widget, bool force) {
  // Works on this widget's own `focused` pointer, so callers go through `toplevel`. A null widget
  // clears the focus.
  if (focused == widget) return;
  if (widget != nullptr && !widget->allow_focus && !force) return;
  Widget* old = focused;
  // If A has the children B and C and the focus goes from B to C, A is shared: only B loses and
  // only C gains, and A keeps its flag untouched. With no old holder the gaining chain reaches the
  // top.
  Widget* shared = common_parent(old, widget);
  // Both chains are taken first: a focus handler may delete any of them.
  const AliveToken alive = alive_token();
  const std::vector<HeldWidget> losing = collect_chain(old, shared);
  const std::vector<HeldWidget> gaining = collect_chain(widget, shared);
  // The holder is stored first, so that a handler sees the new one.
  focused = widget;
  for (const HeldWidget& held : losing) {
    if (held.alive && held.widget->allow_focus) held.widget->focus_out_step();
  }
  for (const HeldWidget& held : gaining) {
    if (held.alive && held.widget->allow_focus) held.widget->focus_in_step();
  }
  // A handler that moved the focus on meanwhile has the last word; a new
  // holder that went holds nothing.
  if (alive && focused == widget && !gaining.empty() && !gaining.front().alive) focused = nullptr;
}

// The chain starts with `from` and excludes `stop`; a null `stop` takes it up to the top widget.
std::vector<Widget::HeldWidget> Widget::collect_chain(Widget* from, const Widget* stop) {
  std::vector<HeldWidget> chain;
  for (Widget* w = from; w != nullptr && w != stop; w = w->parent) {
    chain.push_back({w, w->alive_token()});
  }
  return chain;
}

void Widget::grab_focus() {
  if (allow_focus) toplevel->set_focus(this, false);
}

void Widget::release_focus() {
  // Also true on a focusable ancestor of the holder, which then takes the focus out of its own
  // subtree.
  if (!focus_held) return;
  Widget* keeper = parent;
  while (keeper != nullptr && !keeper->allow_focus) keeper = keeper->parent;
  toplevel->set_focus(keeper, true);
}

Widget* Widget::poll_focus() {
  Widget* top = toplevel;
  // The step limit keeps this from looping forever should the toplevel pointers form a cycle.
  for (int guard = 0; top != nullptr && top->toplevel != top && guard < 1000; ++guard) {
    top = top->toplevel;
  }
  if (top == nullptr) return nullptr;
  // With no holder the top widget itself is the answer.
  return top->focused != nullptr ? top->focused : top;
}

// Searches depth first under the nearest ancestor with cycle_focus_flag for the next enabled,
// focusable widget after this one, wrapping round once. Among A, B, C, going forward from B gives
// C; from C the first pass finds nothing and the second gives A.
bool Widget::cycle_focus(bool forward) {
  Widget* root = parent;
  while (root != nullptr && !root->cycle_focus_flag) root = root->parent;
  if (root == nullptr) return false;
  struct Frame {
    Widget* widget;
    int32_t next;
  };
  auto first_index = [forward](Widget* w) { return forward ? 0 : w->get_child_count() - 1; };
  bool marked = false;
  Widget* chosen = nullptr;
  for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
    // A second pass starts from the beginning and takes the first hit.
    if (pass == 1) marked = true;
    std::vector<Frame> stack{{root, first_index(root)}};
    while (!stack.empty() && chosen == nullptr) {
      Frame& top = stack.back();
      if (top.next < 0 || top.next >= top.widget->get_child_count()) {
        stack.pop_back();
        continue;
      }
      Widget* child = top.widget->children[static_cast<size_t>(top.next)];
      // Advanced before descending, so that the frame continues with the next sibling when the
      // search comes back to it.
      top.next += forward ? 1 : -1;
      // This widget is passed over in both passes; if it is the sole candidate, the result is
      // false.
      if (child == this) {
        marked = true;
      } else if (marked && child->allow_focus && child->is_enabled()) {
        chosen = child;
        break;
      }
      if (!child->allow_focus && !child->children.empty()) {
        // A focusable widget is one stop and its inside is not searched. `top` must not be used
        // after this push, which may move the frames.
        stack.push_back({child, first_index(child)});
      }
    }
  }
  if (chosen == nullptr) return false;
  toplevel->set_focus(chosen, true);
  return true;
}

void Widget::get_modal() {
  if (modal) return;
  // Set before grab_focus, whose handlers may call get_modal again and then return at once.
  modal = true;
  const AliveToken alive = alive_token();
  grab_focus();
  if (!alive) return;
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) dispatcher->push_modal(this);
  emit_held(modal_gained);
}

void Widget::release_modal() {
  if (!modal) return;
  // Cleared first, so that a handler calling release_modal again finds nothing left to do.
  modal = false;
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) dispatcher->pop_modal(this);
  emit_held(modal_released);
}

// ---- Input delivery.

namespace {

bool delivery_active() {
  EventImportBase* dispatcher = EventImportBase::get_instance();
  return dispatcher != nullptr && dispatcher->is_input_signal_active();
}

}  // namespace

bool Widget::input_capture(Event* event) {
  // A modal widget shields itself and its ancestors.
  if (modal) return false;
  const bool has_parent = parent != nullptr;
  const AliveToken alive = alive_token();
  // The recursion climbs before anything is emitted, so pre_input runs from the top of the chain
  // down to the target and an ancestor can stop the event early.
  if (has_parent && parent->input_capture(event)) return true;
  // An ancestor's handler may have destroyed or detached this chain: the
  // dispatcher then has forgotten the target.
  if (!alive) return false;
  EventImportBase* dispatcher = EventImportBase::get_instance();
  if (has_parent && (dispatcher == nullptr || !dispatcher->is_input_signal_active() ||
                     dispatcher->get_target() == nullptr)) {
    return false;
  }
  return emit_held(pre_input, event);
}

bool Widget::input_bubble(Event* event) {
  // Without a draw area the event counts as taken and does not reach the parent.
  if (!draw_area) return true;
  // Every handler may delete this widget: a widget that went took the event.
  const AliveToken alive = alive_token();
  if (is_enabled()) {
    // The order is the signal for the event type, the general input signal, handle_event,
    // handle_event_late, and then the parent. A disabled widget skips its own steps but still
    // passes the event on.
    bool taken = false;
    switch (event->type) {
      case MOUSE_BUTTON:
        taken = emit_held(mouse_button, &event->mouse_button);
        if (!alive) return true;
        // For a click both signals are emitted, and the answer of `click` decides.
        if (event->mouse_button.click) taken = emit_held(click, &event->mouse_button);
        break;
      case MOUSE_MOTION:
        taken = emit_held(mouse_motion, &event->mouse_motion);
        break;
      case KEY:
        taken = emit_held(event->key.pressed ? key_press : key_release, &event->key);
        break;
      default:
        break;
    }
    if (!alive || taken) return true;
    if (emit_held(input, event) || !alive) return true;
    if (!event->skip_to_parent) {
      if (!delivery_active()) return false;
      const bool early = handle_event(event);
      if (!alive || !delivery_active()) return true;
      // Runs even if handle_event took the event; the two answers are combined below.
      const bool late = handle_event_late(event);
      if (!alive || early || late || !delivery_active()) return true;
    }
  }
  // The parent gets a copy in its own coordinates, leaving the caller's event as it was. A point
  // (3, 4) in a widget at (10, 20) becomes (13, 24).
  Event copy = *event;
  switch (copy.type) {
    case MOUSE_MOTION:
      copy.mouse_motion.x += x;
      copy.mouse_motion.y += y;
      break;
    case MOUSE_BUTTON:
      copy.mouse_button.x += x;
      copy.mouse_button.y += y;
      break;
    case MOUSE_WHEEL:
      copy.mouse_wheel.x += x;
      copy.mouse_wheel.y += y;
      break;
    default:
      break;
  }
  if (parent == nullptr || input_mode == INPUT_CHILDS_OR_DISCARD) return false;
  // The flag skips the handlers of one widget only, so the parent runs its own again.
  copy.skip_to_parent = false;
  return parent->input_bubble(&copy);
}

// The chains are taken before the first handler runs: any of them may
// delete widgets of the chain. A widget that went is passed over.
DragData* Widget::drag_request_chain(int32_t px, int32_t py, int32_t button) {
  const std::vector<HeldWidget> chain = collect_chain(this);
  size_t producer = 0;
  DragData* data = nullptr;
  for (; producer < chain.size() && data == nullptr; ++producer) {
    const HeldWidget& held = chain[producer];
    if (!held.alive) continue;
    data = held.widget->drag_request_hook(px, py, button);
    if (data == nullptr && held.alive) data = emit_held(held.widget->drag_request, px, py, button);
  }
  if (data == nullptr) return nullptr;
  // producer is one past the widget that answered. If index 2 did, it is 3 here and the loop
  // visits 2, 1, 0: from the producer down to the widget the drag began on.
  for (size_t i = producer; i-- > 0;) {
    const HeldWidget& held = chain[i];
    if (held.alive) held.widget->release_modal();
    if (held.alive) emit_held(held.widget->drag_begin, px, py, data);
  }
  return data;
}

bool Widget::drop_query_chain(int32_t px, int32_t py, DragData* data) {
  // The first widget to accept ends the query; in each one the hook is asked before the signal.
  for (const HeldWidget& held : collect_chain(this)) {
    if (!held.alive) continue;
    if (held.widget->drop_query_hook(px, py, data)) return true;
    if (held.alive && emit_held(held.widget->drop_query, px, py, data)) return true;
  }
  return false;
}

void Widget::drop_chain(int32_t px, int32_t py, DragData* data) {
  // Unlike the query, this does not stop at a taker: the widgets of the chain that still exist are
  // all told.
  for (const HeldWidget& held : collect_chain(this)) {
    if (held.alive) held.widget->drop_hook(px, py, data);
    if (held.alive) emit_held(held.widget->drop, px, py, data);
  }
}

// ---- Sizes.

int32_t Widget::get_min_width_internal() {
  // Children of a plain widget may overlap, so the widest one counts and not their sum.
  return std::max(default_min_width, children_min_width());
}

int32_t Widget::get_min_height_internal() {
  return std::max(default_min_height, children_min_height());
}

int32_t Widget::get_min_width(const Widget* in_parent) const {
  if (in_parent == nullptr) return min_width;
  // The aspect ratio goes before the percentage. A default size of 40x20 in a parent 100 high
  // gives a width of 40 * 100 / 20 = 200, multiplied in 64 bits and not allowed below min_width.
  if (keep_aspect_ratio && default_min_height >= 1) {
    const int64_t scaled =
        static_cast<int64_t>(default_min_width) * in_parent->height / default_min_height;
    return std::max(min_width, clamp_size(static_cast<double>(scaled)));
  }
  if (per_width > 0) {
    return std::max(min_width, clamp_size(static_cast<double>(per_width) * in_parent->width /
                                          static_cast<double>(kPercentBase)));
  }
  return min_width;
}

int32_t Widget::get_min_height(const Widget* in_parent) const {
  if (in_parent == nullptr) return min_height;
  // The mirror of the width: 40x20 in a parent 100 wide gives a height of 20 * 100 / 40 = 50.
  if (keep_aspect_ratio && default_min_width >= 1) {
    const int64_t scaled =
        static_cast<int64_t>(default_min_height) * in_parent->width / default_min_width;
    return std::max(min_height, clamp_size(static_cast<double>(scaled)));
  }
  if (per_height > 0) {
    return std::max(min_height, clamp_size(static_cast<double>(per_height) * in_parent->height /
                                           static_cast<double>(kPercentBase)));
  }
  return min_height;
}

void Widget::set_size(int32_t w, int32_t h) {
  if (resize_locked) return;
  // A size past the limit is refused as a whole, while one below the minimum is raised to it.
  if (w >= MAX_WIDGET_SIZE || h >= MAX_WIDGET_SIZE) {
    log_line("A widget\t" + type + " is trying to resize past max size! " + std::to_string(w) +
                 "x" + std::to_string(h) + "\n",
             kSizeModule, Logger::ERROR_MINOR);
    return;
  }
  const int32_t old_right = edge(x, width);
  const int32_t old_bottom = edge(y, height);
  width = std::max(w, min_width);
  height = std::max(h, min_height);
  // The parent's extents are corrected before push_size, whose layout and handlers may read them.
  notify_extent(old_right, old_bottom);
  // Must stay last, because a resize handler run from here may delete this widget.
  push_size();
}

void Widget::set_width(int32_t w) {
  if (resize_locked) return;
  if (w >= MAX_WIDGET_SIZE) {
    log_line("A widget " + type + " is trying to resize past max width size! " + std::to_string(w) +
                 "\n",
             kSizeModule, Logger::ERROR_MINOR);
    return;
  }
  const int32_t old_right = edge(x, width);
  width = std::max(w, min_width);
  notify_extent(old_right, edge(y, height));
  push_size();
}

void Widget::set_height(int32_t h) {
  if (resize_locked) return;
  if (h >= MAX_WIDGET_SIZE) {
    log_line("A widget is trying to resize past max height size! " + std::to_string(h) + "\n",
             kSizeModule, Logger::ERROR_MINOR);
    return;
  }
  const int32_t old_bottom = edge(y, height);
  height = std::max(h, min_height);
  notify_extent(edge(x, width), old_bottom);
  push_size();
}

void Widget::set_default_min_size(int32_t w, int32_t h) {
  // A negative value leaves that axis unchanged.
  if (w >= 0) default_min_width = w;
  if (h >= 0) default_min_height = h;
  update_min_size();
}

void Widget::lock_resize() {
  // A locked widget counts as having a locked subtree, which set_parent upholds by locking
  // whatever joins.
  if (resize_locked) return;
  resize_locked = true;
  for (Widget* child : children) child->lock_resize();
}

void Widget::unlock_resize() {
  if (!resize_locked) return;
  const LayoutWalk walk;
  // Taken off before the children are unlocked: update_min_size stops at a locked ancestor, so
  // their new minimums would not get past this widget.
  resize_locked = false;
  update_min_size();
  for (Widget* child : children) child->unlock_resize();
  resize_childs();
}

void Widget::resize_childs() {
  // A layout that leads back here returns at once; this stops the recursion between children,
  // push_size and parent.
  if (in_layout) return;
  in_layout = true;
  const int32_t old_width = width;
  const int32_t old_height = height;
  // A child's resize handler may delete this widget.
  const AliveToken alive = alive_token();
  const LayoutWalk walk;
  resize_childs_internal();
  if (!alive || !push_size()) return;
  // Laying out the children may have resized this widget itself, and then its place within the
  // parent is out of date.
  if ((width != old_width || height != old_height) && parent != nullptr) {
    parent->resize_childs();
    if (!alive) return;
  }
  in_layout = false;
}

void Widget::fill_children() {
  const LayoutWalk walk;
  for (Widget* child : children) {
    child->set_pos(0, 0);
    // A child whose minimum is larger than this widget keeps that minimum and extends beyond it.
    child->set_size(width, height);
  }
}

void Widget::update_min_size() {
  for (Widget* w = this; w != nullptr; w = w->parent) {
    if (w->resize_locked) return;
    // Held at the extent limit: layout adds borders and positions to them.
    const int32_t mw = clamp_widget_extent(w->get_min_width_internal());
    const int32_t mh = clamp_widget_extent(w->get_min_height_internal());
    // Nothing changes for the ancestors when the minimum stays the same, so the climb ends here.
    if (mw == w->min_width && mh == w->min_height) return;
    const int32_t old_w = w->min_width;
    const int32_t old_h = w->min_height;
    w->min_width = mw;
    w->min_height = mh;
    // The parent's bounds must have the new minimum before the loop reaches the parent and reads
    // them.
    if (w->parent != nullptr) w->parent->child_min_changed(old_w, old_h, w);
    const bool grows = mw > w->width || mh > w->height;
    // At a width of 50, a minimum of 80 widens it to 80, while a minimum of 30 leaves it at 50.
    // During scaling the widget follows the minimum down to 30 as well.
    const int32_t nw = (mw > w->width || w->scaling) ? mw : w->width;
    const int32_t nh = (mh > w->height || w->scaling) ? mh : w->height;
    // A resize handler may delete the widget and its parents.
    const AliveToken alive = w->alive_token();
    if (grows || w->scaling) {
      w->set_size(nw, nh);
    } else {
      // The size still fits, but the children may need different shares of it.
      w->resize_childs();
    }
    if (!alive) return;
  }
}

// Brings the draw area to the widget's size. False is returned only when a handler has deleted
// this widget.
bool Widget::push_size() {
  if (resize_locked || !draw_area) return true;
  const int32_t old_width = draw_area->get_width();
  const int32_t old_height = draw_area->get_height();
  draw_area->set_width(width);
  draw_area->set_height(height);
  // The area remembers the size pushed last; if that is unchanged, neither layout nor resize
  // signal is due.
  if (old_width == width && old_height == height) return true;
  ++resize_count;
  const AliveToken alive = alive_token();
  // Comes before the notification, so that resize handlers find the children laid out.
  resize_childs();
  if (!alive) return false;
  queue_redraw();
  return resize_notify();
}

bool Widget::resize_notify() {
  // A resize caused by one of this widget's own resize handlers is not announced from within that
  // handler.
  if (in_resize_notify || resize_locked || !draw_area) return true;
  in_resize_notify = true;
  const AliveToken alive = alive_token();
  resize_hook();
  if (!alive) return false;
  resize_hook_second();
  if (!alive) return false;
  // During a layout walk the signal may be left to the walk instead of being emitted in the middle
  // of it.
  if (!LayoutWalk::defer_resize(*this)) {
    emit_held(resize);
    if (!alive) return false;
  }
  in_resize_notify = false;
  return true;
}

// ---- Child bounds.

void Widget::child_joined(const Widget* child) {
  ChildBounds& b = child_bounds;
  // The child is already in the list, so a size of one means that it is the first and older bounds
  // no longer apply.
  if (children.size() == 1) b = ChildBounds{};
  b.min_w.add(child->min_width);
  b.min_h.add(child->min_height);
  b.right.add(edge(child->x, child->width));
  b.bottom.add(edge(child->y, child->height));
}

void Widget::child_left(const Widget* child) {
  ChildBounds& b = child_bounds;
  if (children.empty()) {
    b = ChildBounds{};
    return;
  }
  // Only the last child that held a maximum can lower it.
  if (b.min_known && (!b.min_w.remove(child->min_width, kMinFloor) ||
                      !b.min_h.remove(child->min_height, kMinFloor))) {
    // With minimum widths 30, 50 and 50, losing one 50 leaves the maximum at 50. Losing the second
    // makes it unknown, and children_min_width scans the list on the next request.
    b.min_known = false;
  }
  if (b.extent_known && (!b.right.remove(edge(child->x, child->width), kExtentFloor) ||
                         !b.bottom.remove(edge(child->y, child->height), kExtentFloor))) {
    b.extent_known = false;
  }
}

void Widget::child_min_changed(int32_t old_w, int32_t old_h, const Widget* child) {
  ChildBounds& b = child_bounds;
  if (!b.min_known) return;
  // If the first removal fails, the second is skipped; this does no harm because both maxima are
  // rebuilt together.
  if (!b.min_w.remove(old_w, kMinFloor) || !b.min_h.remove(old_h, kMinFloor)) {
    b.min_known = false;
    return;
  }
  b.min_w.add(child->min_width);
  b.min_h.add(child->min_height);
}

void Widget::child_extent_changed(int32_t old_right, int32_t old_bottom, const Widget* child) {
  ChildBounds& b = child_bounds;
  if (!b.extent_known) return;
  // Needs the edges from before the change, which callers save with edge() ahead of writing the
  // new position or size.
  if (!b.right.remove(old_right, kExtentFloor) || !b.bottom.remove(old_bottom, kExtentFloor)) {
    b.extent_known = false;
    return;
  }
  b.right.add(edge(child->x, child->width));
  b.bottom.add(edge(child->y, child->height));
}

void Widget::notify_extent(int32_t old_right, int32_t old_bottom) {
  if (parent != nullptr) parent->child_extent_changed(old_right, old_bottom, this);
}

int32_t Widget::children_min_width() {
  // Rebuilds width and height in one scan, but only after a removal has made them unknown.
  if (!child_bounds.min_known) {
    child_bounds.min_w = Peak{kMinFloor};
    child_bounds.min_h = Peak{kMinFloor};
    for (const Widget* child : children) {
      child_bounds.min_w.add(child->min_width);
      child_bounds.min_h.add(child->min_height);
    }
    child_bounds.min_known = true;
  }
  return children.empty() ? 0 : child_bounds.min_w.value;
}

int32_t Widget::children_min_height() {
  // Called for its side effect, which refreshes the height along with the width.
  children_min_width();
  return children.empty() ? 0 : child_bounds.min_h.value;
}

int32_t Widget::children_right() {
  if (!child_bounds.extent_known) {
    child_bounds.right = Peak{kExtentFloor};
    child_bounds.bottom = Peak{kExtentFloor};
    for (const Widget* child : children) {
      child_bounds.right.add(edge(child->x, child->width));
      child_bounds.bottom.add(edge(child->y, child->height));
    }
    child_bounds.extent_known = true;
  }
  // Without children the result is the lowest int32, which loses against any other edge in a
  // maximum.
  return children.empty() ? std::numeric_limits<int32_t>::min() : child_bounds.right.value;
}

int32_t Widget::children_bottom() {
  children_right();
  return children.empty() ? std::numeric_limits<int32_t>::min() : child_bounds.bottom.value;
}

int32_t Widget::subtree_height() const {
  // A single widget has height 1, the unit in which add_child counts depth.
  if (children.empty()) return 1;
  // By an explicit stack: the tree given may be deep.
  int32_t deepest = 0;
  std::vector<std::pair<const Widget*, int32_t>> stack{{this, 1}};
  while (!stack.empty()) {
    const auto [w, level] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, level);
    for (const Widget* child : w->children) stack.emplace_back(child, level + 1);
  }
  return deepest;
}

// ---- Redraw.

void Widget::queue_redraw() {
  // A request made while the area is rendering is dropped, so drawing does not order its own
  // repetition.
  if (!draw_area || draw_area->is_rendering()) return;
  redraw_needed = true;
}

void Widget::queue_redraw_childs() {
  const LayoutWalk walk;
  queue_redraw();
  update_min_size();
  for (Widget* child : children) child->queue_redraw_childs();
}

void Widget::draw_tree() {
  draw_tree(AreaCoord(x, y, edge(x, width), edge(y, height)));
}

void Widget::draw_tree(const AreaCoord& clip) {
  // An invisible widget returns before its children, so the whole subtree is left undrawn.
  if (!visible || !draw_area) return;
  const int32_t gx = get_global_x();
  const int32_t gy = get_global_y();
  const int32_t w = width;
  const int32_t h = height;
  // Edges that touch still count as inside: with a clip ending at x 100, a widget starting at 100
  // is drawn and one starting at 101 is not.
  const bool outside = clip.x2 < gx || gx + w < clip.x || clip.y2 < gy || gy + h < clip.y;
  // Layout and drawing run resize and draw handlers, which may delete this
  // widget, its children or its parents.
  const AliveToken alive = alive_token();
  // Done before the test for `outside`, so a widget beyond the clip gets its layout too.
  if (size_sync_pending) {
    size_sync_pending = false;
    if (!push_size()) return;
    if (parent != nullptr) parent->resize_childs();
    if (!alive) return;
    resize_childs();
    if (!alive || !draw_area) return;
  }
  if (in_layout) {
    // Called directly because resize_childs would return at once while in_layout is set.
    resize_childs_internal();
    if (!alive) return;
    in_layout = false;
    if (!resize_notify()) return;
  }
  if (h <= 0 || w <= 0 || outside || !draw_area) return;
  Drawable* area = draw_area.get();
  area->begin_render();
  // Only this widget's own picture depends on the flag; the children are visited either way and
  // decide for themselves.
  if (redraw_needed || area->needs_redraw()) {
    redraw_needed = false;
    area->clear();
    draw();
    if (alive) draw_over();
    if (alive) draw_last();
    if (alive) emit_held(draw_signal, area);
    // The area went with the widget.
    if (!alive) return;
  }
  // A draw handler may have replaced the area without deleting the widget, and `area` then
  // dangles.
  if (draw_area.get() != area) return;
  area->render_with_signals();
  // A draw may change the list; the list as it stood is drawn, each child
  // only while it stands. A widget has a few children as a rule: those are
  // copied to the stack, not to the heap for every widget drawn.
  constexpr size_t kOnStack = 8;
  std::array<HeldWidget, kOnStack> few;
  std::vector<HeldWidget> many;
  std::span<const HeldWidget> current;
  if (children.size() <= kOnStack) {
    for (size_t i = 0; i < children.size(); ++i) few[i] = {children[i], children[i]->alive_token()};
    current = std::span<const HeldWidget>(few.data(), children.size());
  } else {
    many.reserve(children.size());
    for (Widget* child : children) many.push_back({child, child->alive_token()});
    current = many;
  }
  // Backwards, so that the front child, which has the highest priority, is painted last and lies
  // on top.
  for (auto it = current.rbegin(); it != current.rend(); ++it) {
    if (it->alive) it->widget->draw_tree(clip);
    if (!alive) return;
  }
  // A handler may have given the widget another area meanwhile.
  if (draw_area.get() == area) area->end_render();
}

std::unique_ptr<BitMap> Widget::redraw_now() {
  if (!draw_area) return nullptr;
  queue_redraw();
  const AliveToken alive = alive_token();
  draw_tree();
  // Null also if a handler deleted the widget or removed its area during the drawing.
  if (!alive || !draw_area) return nullptr;
  return draw_area->grab_pixels();
}

// ---- Skins.

bool Widget::set_class(const std::string& name, const Skin& skin) {
  if (name.empty() || skin.get_var_type(name) != DynamicDataStruct::T_DDS) return false;
  // Stored before set_skin, which uses it to pick the entry. When the skin has no structure of
  // that name, the old class stays.
  skin_class = name;
  set_skin(skin, false);
  return true;
}

void Widget::set_skin(const Skin& skin, bool recursive) {
  const LayoutWalk walk;
  skin_connection.disconnect();
  if (!skin_class.empty() && skin.get_var_type(skin_class) == DynamicDataStruct::T_DDS) {
    // A local copy that ends with this block, so set_skin_internal must not keep the pointer it is
    // given.
    Skin item = Skin::get_item(skin, skin_class);
    set_skin_internal(&item);
  } else {
    Skin whole(skin);
    set_skin_internal(&whole);
  }
  if (recursive) {
    // Looped over as a copy, since applying a skin may change the child list.
    const std::vector<Widget*> current = children;
    for (Widget* child : current) child->set_skin(skin, true);
  }
  queue_redraw();
}

// ---- Scaling.

void Widget::set_scale(float scale) {
  if (!draw_area || scaling) return;
  const LayoutWalk walk;
  // Also tells update_min_size that the widget may shrink to its new minimum, which it otherwise
  // does not do.
  scaling = true;
  const float old_scale = draw_area->get_scale();
  // A hook may change the child list; the list as it stood is scaled.
  const std::vector<Widget*> current = children;
  // Children go first, so that the minimum computed below already comes from their scaled sizes.
  for (Widget* child : current) child->set_scale(scale);
  draw_area->set_scale(scale);
  scale_changed_hook(old_scale, scale);
  update_min_size();
  resize_childs();
  queue_redraw();
  scaling = false;
}

float Widget::get_scale() const {
  return draw_area ? draw_area->get_scale() : kDefaultScale;
}

int32_t Widget::scale_value(int32_t v) const {
  // Halves round away from zero: 5 at scale 1.5 is 7.5 and gives 8.
  return clamp_size(std::round(static_cast<double>(v) * static_cast<double>(get_scale())));
}

void Widget::set_autoscaling(std::unique_ptr<Autoscaling> record) {
  // The old record's destructor drops its connection.
  autoscaling = std::move(record);
}

void Widget::set_autoscaling(const Autoscaling& record) {
  set_autoscaling(std::make_unique<Autoscaling>(record));
}

// The given widget only supplies the resize signal; autoscale measures `parent`. A null widget
// ends the following but still scales once.
void Widget::set_auto_scale_parent(Widget* widget) {
  if (!autoscaling) return;
  autoscaling->parent_connection.disconnect();
  if (widget != nullptr) {
    autoscaling->parent_connection =
        widget->resize.connect(sigc::mem_fun(*this, &Widget::autoscale));
  }
  autoscale();
}

void Widget::autoscale() {
  if (!autoscaling || autoscaling->disabled != 0 || parent == nullptr) return;
  const double sx = autoscaling->ref_width > 0
                        ? static_cast<double>(parent->width) / autoscaling->ref_width
                        : static_cast<double>(kDefaultAutoscaleFactor);
  const double sy = autoscaling->ref_height > 0
                        ? static_cast<double>(parent->height) / autoscaling->ref_height
                        : static_cast<double>(kDefaultAutoscaleFactor);
  // The names are copied: a hook may replace the record meanwhile.
  const std::vector<std::string> names = autoscaling->class_names;
  // The smaller factor makes the content fit both ways: a reference of 800x600 in a parent of
  // 1600x900 gives 2 and 1.5, so 1.5 is used.
  scale_subtree(static_cast<float>(std::min(sx, sy)), names);
}

void Widget::scale_subtree(float scale, const std::vector<std::string>& class_names) {
  if (!draw_area) return;
  const LayoutWalk walk;
  const std::vector<Widget*> current = children;
  // Goes depth first, so that a widget computes its minimum after its children have been scaled.
  for (Widget* child : current) child->scale_subtree(scale, class_names);
  if (std::find(class_names.begin(), class_names.end(), type) != class_names.end()) {
    // Only the listed classes get the scale; the others are just laid out again around them.
    draw_area->set_scale(scale);
  }
  update_min_size();
  resize_childs();
  queue_redraw();
}

// ---- XML attributes.

bool Widget::configure(const std::string& name, const std::string& value) {
  // Boolean attributes: "true", the off word "false"; anything else is
  // understood and changes nothing.
  static constexpr const char* kOff = "false";
  // True means the name is known, even if its value was unusable; false leaves the name to the
  // caller.
  if (name == "show") {
    if (value == "true") show();
    if (value == kOff) hide();
    return true;
  }
  if (name == "enabled") {
    if (value == "true") enable();
    if (value == kOff) disable();
    return true;
  }
  if (name == "focusable") {
    if (value == "true") allow_focus = true;
    if (value == kOff) allow_focus = false;
    return true;
  }
  if (name == "input") {
    set_input_mode(value);
    return true;
  }
  if (name == "x" || name == "y") {
    // No redraw and no move of the draw area: descriptions set these before
    // the first layout.
    const int32_t old_right = edge(x, width);
    const int32_t old_bottom = edge(y, height);
    int32_t& coordinate = name == "x" ? x : y;
    AttributeText::read_int(value, coordinate);
    coordinate = clamp_widget_extent(coordinate);
    notify_extent(old_right, old_bottom);
    return true;
  }
  if (name == "width" || name == "height") {
    const bool horizontal = name == "width";
    const size_t percent = value.find('%');
    if (percent != std::string::npos) {
      // At most the first 12 characters before the percent sign are read; the result is stored as
      // a share of the parent and not as a size.
      AttributeText::read_real(value.substr(0, std::min<size_t>(percent, 12)),
                               horizontal ? per_width : per_height);
      return true;
    }
    // A plain number becomes the default minimum, which takes effect when update_min_size next
    // runs. Unreadable and negative values change nothing.
    int32_t size = 0;
    if (!AttributeText::read_int(value, size) || size < 0) return true;
    if (size >= MAX_WIDGET_SIZE) {
      log_line("A widget\t" + type + " is given a " + name +
                   " past max size: " + std::to_string(size) + "\n",
               kSizeModule, Logger::ERROR_MINOR);
      return true;
    }
    (horizontal ? default_min_width : default_min_height) = size;
    return true;
  }
  if (name == "keep-aspect-ratio") {
    // Unlike the switches above, any value other than "true" turns this off.
    keep_aspect_ratio = value == "true";
    return true;
  }
  return false;
}
