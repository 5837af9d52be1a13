/*
 * Builds a framed widget from a title panel and a main box holding a content panel, and runs its
 * layout, drawing, dragging, focus order and skinning. A press on the frame or the title stores
 * the starting geometry through record_press, and later motion is measured against that record
 * rather than against the previous event. Skin entries are mostly turned into ConfigItem values
 * and passed to set_config_item, so a skin and a direct configuration end in the same code.
 * Windows share one list ordered by focus, and the destructor uses it to pick the window that
 * takes over.
 */
#include "core_engine/gui/widgets/window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box_config.h"
#include "core_engine/gui/widgets/toggle_button_group.h"
#include "core_engine/gui/widgets/window_look.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Window";
constexpr const char* kOff = "false";
constexpr int32_t kButtonMin = 5;
constexpr int32_t kIconSize = 16;
constexpr int32_t kStartPos = 50;
// On the 0 to 255 scale, about a fifth of full opacity.
constexpr uint8_t kTransparentAlpha = 50;

// A function-local static is built on first use, so a window constructed during static
// initialisation of another source file still finds it ready. The list holds plain pointers and
// owns nothing: the constructor adds an entry and the destructor removes it.
std::vector<Window*>& window_list() {
  static std::vector<Window*> list;
  return list;
}

// Only the mode and the centre colour are set. Callers assign the result over a whole style, so
// borders or textures the old style had do not survive.
StyleBox flat(const RGBA_Color& colour) {
  StyleBox style;
  style.set_mode(StyleBox::FLAT);
  style.set_flat_center_color(colour);
  return style;
}

// Tests the lowest bit of button_state, so a state of 1 or 3 passes and a state of 2 does not.
bool held_drag(const Event::Mouse_Motion& m) {
  return m.drag_mode && (m.button_state & 1) != 0;
}

}  // namespace

const std::vector<Window*>& Window::get_window_list() {
  return window_list();
}

// Assembles the fixed tree: title_panel holds title_bar, which holds the buttons and title_column,
// and main holds content. These parts are members packed by address, so the tree refers to storage
// that lives and dies with the window.
Window::Window(bool icons_on) : with_icons(icons_on) {
  set_allow_focus(true);
  title_top.set_default_min_size(0, 0);
  title_bottom.set_default_min_size(0, 0);
  title_label.set_justify(Label::JUSTIFY_CENTER);
  title_column.pack_shrink(&title_top);
  title_column.pack_expand(&title_label);
  title_column.pack_shrink(&title_bottom);
  // The position in this table is shared with images and icons below: entry i of each belongs to
  // the same button, so a reordering has to be made in all of them.
  const std::pair<Button*, const char*> buttons[] = {{&expand_button, "button_expand_window"},
                                                     {&transparent_button, "transparent_button"},
                                                     {&min_button, "min_button"},
                                                     {&max_button, "max_med_button"},
                                                     {&close_button, "close_button"}};
  for (const auto& [button, item] : buttons) {
    button->set_skin_item(item);
    // Pressing a title button must not pull the focus onto the button itself.
    button->set_allow_focus(false);
    button->set_default_min_size(kButtonMin, kButtonMin);
  }
  if (with_icons) {
    const uint32_t images[] = {GUIResourceManager::WINDOW_CLOSE, GUIResourceManager::WINDOW_CLOSE,
                               GUIResourceManager::WINDOW_MINIMIZE,
                               GUIResourceManager::WINDOW_MAXIMIZE,
                               GUIResourceManager::WINDOW_CLOSE};
    const GUIResourceManager* manager = GUIResourceManager::get_instance();
    for (size_t i = 0; i < icons.size(); ++i) {
      icons[i] = std::make_unique<PixMap>();
      icons[i]->set_default_min_size(kIconSize, kIconSize);
      // With no resource manager the pixmap is still created and attached, only without an image
      // ID.
      if (manager != nullptr) {
        icons[i]->set_ID(static_cast<int32_t>(manager->get_builtin_image(images[i])));
      }
      buttons[i].first->add_child(icons[i].get());
    }
  }
  title_bar.pack_shrink(&expand_button);
  title_bar.pack_expand(&title_column);
  title_bar.pack_shrink(&transparent_button);
  title_bar.pack_shrink(&min_button);
  title_bar.pack_shrink(&max_button);
  title_bar.pack_shrink(&close_button);
  title_bar.pack_shrink(&right_separator);
  // These two start hidden; configure() with "expand" or "transparent" set to "true" brings them
  // back.
  expand_button.hide();
  transparent_button.hide();
  title_panel.set_skin_item("window_title_panel");
  title_panel.add_child(&title_bar);
  main.pack_expand(&content);
  // The base version is named so that these become direct children of the window, whatever the
  // override below does with building.
  Panel::add_child(&title_panel);
  Panel::add_child(&main);
  building = false;
  // Held by reference count: the destructor drops one reference and deletes the group only when
  // none remain.
  attached_group = new ToggleButtonGroup();

  close_button.push.connect([this] { close_signal(); });
  transparent_button.push.connect([this] { transparent_signal(); });
  title_label.input.connect([this](Event* e) { return title_drag(e); });
  // Flags the event for the parent and reports it as unhandled, so that input landing on content
  // or main is passed toward the window instead of stopping there.
  auto pass_up = [](Event* e) {
    e->set_skip_to_parent(true);
    return false;
  };
  content.input.connect(pass_up);
  main.input.connect(pass_up);
  // Returning false in both cases lets the event continue, so this only adds raising and focusing
  // to a press that finds the window without focus.
  pre_input.connect([this](Event* e) {
    if (e->type == MOUSE_BUTTON && e->mouse_button.pressed && !has_focus()) raise_and_focus();
    return false;
  });

  config_widget("Window");
  set_skin_item("window");
  set_title("No title");
  set_pos(kStartPos, kStartPos);
  set_can_cycle_focus(true);
  // A new window enters as the latest entry even before it has had focus; focus_in_hook moves it
  // to the end again when focus arrives.
  window_list().push_back(this);
  mark_children_as_parts();
}

// The resize slot captures this, so it is cut before anything else is torn down.
Window::~Window() {
  toplevel_resize.disconnect();
  // The window leaves the list before the focus is handed on, so list.back() is the most recently
  // focused of the remaining windows and cannot be this one.
  std::vector<Window*>& list = window_list();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (parent != nullptr && parent == toplevel && !list.empty()) list.back()->grab_focus();
  // Members are destroyed before the Panel base, so these two leave the child list while both they
  // and the list still exist.
  if (title_panel.get_parent() != nullptr) title_panel.unparent();
  if (main.get_parent() != nullptr) main.unparent();
  // icons is declared after the buttons and is therefore destroyed before them; detaching here
  // keeps a button from holding a child that is already gone.
  for (auto& pix : icons) {
    if (pix && pix->get_parent() != nullptr) pix->unparent();
  }
  if (attached_group != nullptr && --attached_group->ref_count <= 0) delete attached_group;
}

// ---- Look.

void Window::create_config() {
  default_look();
}

// style_title and style_main are both stored and handed to the child that shows them.
// style_title_focus is only stored, because focus_in_hook applies it when the window gains focus.
void Window::default_look() {
  margin_h = 8;
  margin_v = 8;
  StyleBoxConfig::buttonize_style(style_border, 2, RGBA_Color(90, 120, 180, 255),
                                  RGBA_Color(150, 180, 240, 255), RGBA_Color(30, 50, 120, 255));
  // draw() paints this style after the panel, so a filled centre would cover what is already
  // there.
  style_border.set_draw_center(false);
  style_title = flat(RGBA_Color(90, 120, 180, 255));
  title_label.set_color(RGBA_Color(0, 0, 0, 255));
  title_panel.set_style(style_title);
  style_title_focus = flat(RGBA_Color(150, 170, 230, 255));
  style_main = flat(RGBA_Color(190, 190, 190, 255));
  content.set_style(style_main);
  content.set_borders(2, 2, 2, 2);
  border_left = border_right = border_top = border_bottom = WindowLook::kBorder;
  borders_changed();
  shadow_size = 10;
  shadow_offset = 10;
  queue_redraw();
  right_separator.set_default_min_size(1, 1);
  right_separator.hide();
  titlebar_visible = true;
  title_panel.show();
  title_bar.show();
}

// Borders enter both the minimum size and the child rectangles, so both are worked out again.
void Window::borders_changed() {
  update_min_size();
  resize_childs();
}

// ---- Operations.

void Window::set_title(const std::string& text) {
  title = text;
  // Taken before set_text, so that if code run from there destroys the window, the signal member
  // is not touched afterwards.
  const AliveToken alive = alive_token();
  title_label.set_text(text);
  if (alive) emit_held(title_changed);
}

// The flag is stored first because title_height() and the minimum height both read it during the
// recalculation below.
void Window::set_show_titlebar(bool on) {
  titlebar_visible = on;
  title_panel.show(on);
  title_bar.show(on);
  update_min_size();
  resize_childs();
  queue_redraw();
}

void Window::set_titlebar_inside_border(bool on) {
  titlebar_inside = on;
  update_min_size();
  queue_redraw();
}

// All four sides are stored before the single borders_changed(), so the layout never runs with a
// mix of old and new borders.
void Window::set_borders(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  border_left = clamp_widget_border(left);
  border_top = clamp_widget_border(top);
  border_right = clamp_widget_border(right);
  border_bottom = clamp_widget_border(bottom);
  borders_changed();
}

void Window::set_border_left(int32_t v) {
  border_left = clamp_widget_border(v);
  borders_changed();
}

void Window::set_border_right(int32_t v) {
  border_right = clamp_widget_border(v);
  borders_changed();
}

void Window::set_border_top(int32_t v) {
  border_top = clamp_widget_border(v);
  borders_changed();
}

void Window::set_border_bottom(int32_t v) {
  border_bottom = clamp_widget_border(v);
  borders_changed();
}

void Window::set_shadow_size(int32_t size, int32_t offset) {
  shadow_size = size;
  shadow_offset = offset;
  queue_redraw();
}

// Adds a gap to the right of the close button. A width of 0 or less hides the separator, while 6
// makes it 6 wide and 1 high and shows it.
void Window::set_titlebar_right_separator(int32_t w) {
  if (w < 1) {
    right_separator.hide();
    return;
  }
  right_separator.set_default_min_size(w, 1);
  right_separator.show();
}

// The first non-null pointer is kept and later calls are ignored. Only the pointer is stored, so
// the data has to stay valid for as long as get_icon() is used.
void Window::set_icon(const char* const* xpm) {
  if (icon != nullptr || !with_icons) return;
  icon = xpm;
}

// Only for a window created with new, since close_signal() then ends in delete this.
void Window::set_delete_self() {
  delete_on_close = true;
}

// The link is recorded on both sides: w joins this window's group, and its attached_to points back
// here. Null and the window itself are ignored, so a window cannot be attached to itself.
void Window::add_attached_window(Window* w) {
  if (w == nullptr || w == this) return;
  attached_group->add_widget(w);
  w->attached_to = this;
}

void Window::place_directly(int32_t px, int32_t py) {
  // The old right and bottom edges are taken before x and y are overwritten. Summing in 64 bits
  // and clamping keeps an x near INT32_MAX plus a width from overflowing.
  const int32_t old_right =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + width, INT32_MIN, INT32_MAX));
  const int32_t old_bottom =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + height, INT32_MIN, INT32_MAX));
  x = px;
  y = py;
  notify_extent(old_right, old_bottom);
  // Without a draw area only the stored position changes. With one, the offsets are added to get
  // its position.
  if (draw_area) {
    draw_area->set_x(px + offset_x);
    draw_area->set_y(py + offset_y);
  }
  queue_redraw();
}

// Measures against the parent, or against the toplevel when there is no parent. A 300 wide window
// in an 800 wide reference lands at 400 - 150 = 250; a 1000 wide one lands at -100 and hangs over
// both sides equally. Modes 0 and 1 keep the other coordinate, and a mode outside 0 to 2 does
// nothing.
void Window::center(int32_t mode) {
  Widget* reference = parent != nullptr ? parent : (toplevel != this ? toplevel : nullptr);
  if (reference == nullptr || mode < 0 || mode > 2) return;
  const int32_t cx = reference->get_width() / 2 - width / 2;
  const int32_t cy = reference->get_height() / 2 - height / 2;
  place_directly(mode == 1 ? x : cx, mode == 0 ? y : cy);
}

void Window::shade(bool on) {
  content.show(!on);
  shaded = !shaded;
  queue_redraw();
}

void Window::set_fullscreen_mode(bool on) {
  // Entering twice would overwrite the saved geometry with the full-screen one, so a repeated
  // request stops here.
  if (on == fullscreen) return;
  // The type name check is what makes the static_cast below valid. With any other parent nothing
  // is changed, the flag included.
  if (parent == nullptr || parent->get_type() != "Screen") {
    log_message("Top level widget isn't a screen\n", kModule, Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  auto* screen = static_cast<Screen*>(parent);
  if (on) {
    margin_h = margin_v = 0;
    border_left = border_right = border_top = border_bottom = 0;
    borders_changed();
    shadow_size = shadow_offset = 0;
    set_show_titlebar(false);
    // Read before change_style replaces it with black, and put back on leaving.
    saved_screen_style = screen->get_style();
    screen->change_style(flat(RGBA_Color(0, 0, 0, 255)));
    style_border.set_mode(StyleBox::NONE);
    style_title.set_mode(StyleBox::NONE);
    style_title_focus.set_mode(StyleBox::NONE);
    style_main.set_mode(StyleBox::NONE);
    title_panel.set_style(StyleBox());
    content.set_style(StyleBox());
    content.set_borders(0, 0, 0, 0);
    saved_width = width;
    saved_height = height;
    saved_x = x;
    saved_y = y;
    set_pos(0, 0);
    set_size(screen->get_width(), screen->get_height());
  } else {
    // Only the geometry and the screen's style were saved on entry, so the window's own look
    // depends on running its configuration again.
    config_widget("Window");
    set_size(saved_width, saved_height);
    set_pos(saved_x, saved_y);
    screen->change_style(saved_screen_style);
  }
  screen->queue_redraw();
  // Set last, so code called during the switch, such as the resize slot connected in show_hook,
  // still sees the old mode.
  fullscreen = on;
}

// Runs the two hooks, then the signal, then the optional deletion. An override of either hook has
// to leave the window alive, because the token is taken only after them.
void Window::close_signal() {
  close_hook();
  close_user();
  // Deleted after the emission: a signal freed while it runs loses slots.
  const AliveToken still = alive_token();
  // A listener may delete the window. The token is then false, and delete_on_close is not read
  // from freed memory.
  if (still) emit_held(close, this);
  if (still && delete_on_close) delete this;
}

// The alpha goes to content alone, so the title bar and the border keep their opacity.
void Window::transparent_signal() {
  transparent_flag = !transparent_flag;
  if (content.get_draw_area() != nullptr) {
    content.set_alpha(transparent_flag ? kTransparentAlpha : 255);
  }
}

// Once the constructor has cleared building, a child goes into content, so it is laid out below
// the title bar rather than over the whole main area as a direct child.
bool Window::add_child(Widget* child) {
  if (building) return Panel::add_child(child);
  return content.add_child(child);
}

// ---- Size and layout.

int32_t Window::title_height() const {
  return titlebar_visible ? title_panel.get_height() : 0;
}

// The title panel and main are stacked, so the widest visible child decides. Children needing 120
// and 200 with side borders of 4 give 200 + 8 = 208, unless the scaled default minimum is larger.
int32_t Window::get_min_width_internal() {
  int32_t widest = 0;
  for (const Widget* child : children) {
    if (child->is_visible()) widest = std::max(widest, child->get_min_width());
  }
  const int64_t total = int64_t{widest} + border_left + border_right;
  return std::max(static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX)),
                  scale_value(default_min_width));
}

// The title panel is left out of the maximum because it sits above the other children and is added
// separately. A child of 100, a bar of 20 and borders of 4 give 128 with the bar inside the border
// and 124 otherwise, since border_top counts only in the first case.
int32_t Window::get_min_height_internal() {
  int32_t tallest = 0;
  for (const Widget* child : children) {
    if (child != &title_panel && child->is_visible()) {
      tallest = std::max(tallest, child->get_min_height());
    }
  }
  const int32_t bar = titlebar_visible ? title_panel.get_min_height() : 0;
  int64_t total = int64_t{tallest} + bar + border_bottom;
  if (titlebar_inside) total += border_top;
  return std::max(static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX)),
                  scale_value(default_min_height));
}

// Gives every child but the title panel the same rectangle under the bar. At 300 by 200 with
// borders of 4 and an inside bar 20 high, that is position (4, 24) and size 292 by 172. With the
// bar outside, it spans the full width from (0, 0) and border_top is not used.
void Window::resize_childs_internal() {
  if (titlebar_inside) {
    title_panel.set_pos(border_left, border_top);
    title_panel.set_width(width - border_left - border_right);
  } else {
    title_panel.set_pos(0, 0);
    title_panel.set_width(width);
  }
  const int32_t bar = title_height();
  const int32_t top = bar + (titlebar_inside ? border_top : 0);
  // Walks a copy, so a change to the child list made while a child is moved or sized cannot
  // invalidate the loop.
  for (Widget* child : std::vector<Widget*>(children)) {
    if (child == &title_panel) continue;
    child->set_pos(border_left, top);
    child->set_size(width - border_left - border_right, height - top - border_bottom);
  }
}

// ---- Drawing.

void Window::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  // The shadow lies outside the w by h area. At 300 by 200 with size and offset 10, the bottom
  // strip is 290 by 10 at (10, 200), the corner 10 by 10 at (300, 200), and the right strip 10 by
  // 190 at (300, 10). The corners array is altered between the fills and carries over, so their
  // order matters.
  if (titlebar_visible && shadow_size > 0) {
    std::array<RGBA_Color, 4> corners = WindowLook::kShadowCorners;
    area->fill_gradient(corners, shadow_offset, h, w - shadow_offset, shadow_size);
    corners[1] = RGBA_Color(0, 0, 0, 0);
    area->fill_gradient(corners, w, h, shadow_size, shadow_size);
    corners[2] = RGBA_Color(0, 0, 0, 90);
    area->fill_gradient(corners, w, shadow_offset, shadow_size, h - shadow_offset);
  }
  Panel::draw();
  // Over a textured title panel the border starts below it, so the frame does not paint across the
  // texture: a title 24 high in a window 200 high leaves a border 176 high at y 24.
  const int32_t t = titlebar_visible && title_panel.get_style().get_mode() == StyleBox::TEXTURE
                        ? title_panel.get_height()
                        : 0;
  area->draw_style(style_border, 0, t, w, h - t);
}

// ---- Input.

uint32_t Window::hit_test(int32_t px, int32_t py) const {
  // The margins widen the corners, but only the border strip itself starts a resize. With margins
  // of 8, borders of 4 and all edges allowed, (2, 6) is on the left border and gives DRAG_LEFT |
  // DRAG_TOP, while (6, 6) is within the borders and gives 0.
  uint32_t bits = 0;
  if (resizing) {
    if (px < margin_h) bits |= DRAG_LEFT;
    if (py < margin_v) bits |= DRAG_TOP;
    if (px >= width - margin_h) bits |= DRAG_RIGHT;
    if (py >= height - margin_v) bits |= DRAG_BOTTOM;
    // The mask is applied before DRAG_MOVE is added, so it limits edges only; moving depends on
    // the dragging flag.
    bits &= allowed_drag;
    const bool within_sides = border_left <= px && px < width - border_right && border_top <= py;
    if (within_sides && py < height - border_bottom) bits = 0;
  }
  const bool inside_margins =
      margin_h < px && px < width - margin_h && margin_v < py && py < height - margin_v;
  // With resizing off, any point can start a move. With it on, the point must lie beyond the
  // margins, which leaves the edges to resizing.
  if (dragging && (!resizing || inside_margins)) bits |= DRAG_MOVE;
  return bits;
}

void Window::raise_and_focus() {
  raise();
  grab_focus();
}

// Global pointer positions are kept because window coordinates shift as soon as the window itself
// moves.
void Window::record_press(const Event::Mouse_Button& b) {
  press_global_x = b.x_global;
  press_global_y = b.y_global;
  press_x = x;
  press_y = y;
  press_width = width;
  press_height = height;
}

// Works from the press each time, so errors do not add up: pressed at global x 100 with the window
// at 50, a pointer at 130 puts it at 80.
void Window::move_by_drag(const Event::Mouse_Motion& m) {
  set_pos(press_x + m.x_global - press_global_x, press_y + m.y_global - press_global_y);
}

// A press picks drag_mode, motion applies it while the button is held, and a release clears it.
// Motion is reported as handled even when no drag is running.
bool Window::handle_event(Event* event) {
  if (event->type == MOUSE_BUTTON && event->mouse_button.pressed &&
      event->mouse_button.button_index == 1) {
    Widget* focus = toplevel != nullptr ? toplevel->poll_focus() : nullptr;
    bool inside = false;
    // Climbs from the focused widget to see whether it belongs to this window. If it does, the
    // focus stays, since grabbing it would take it from a child being used.
    for (Widget* w = focus; w != nullptr; w = w->get_parent()) {
      if (w == this) inside = true;
    }
    if (!inside) raise_and_focus();
  }
  if (event->type == MOUSE_MOTION) {
    const Event::Mouse_Motion& m = event->mouse_motion;
    if (resizing) {
      const uint32_t bits = hit_test(m.x, m.y);
      int32_t mode = CURSOR_NORMAL;
      const bool l = bits & DRAG_LEFT, r = bits & DRAG_RIGHT;
      const bool t = bits & DRAG_TOP, b = bits & DRAG_BOTTOM;
      // A corner sets two bits, so the pairs are tested before the single edges.
      if (t && l) {
        mode = CURSOR_RESIZE_TOP_LEFT;
      } else if (t && r) {
        mode = CURSOR_RESIZE_TOP_RIGHT;
      } else if (b && l) {
        mode = CURSOR_RESIZE_BOTTOM_LEFT;
      } else if (b && r) {
        mode = CURSOR_RESIZE_BOTTOM_RIGHT;
      } else if (t) {
        mode = CURSOR_RESIZE_TOP;
      } else if (b) {
        mode = CURSOR_RESIZE_BOTTOM;
      } else if (l) {
        mode = CURSOR_RESIZE_LEFT;
      } else if (r) {
        mode = CURSOR_RESIZE_RIGHT;
      }
      set_cursor_mode(mode);
    }
    if (drag_mode != 0 && held_drag(m)) {
      const int32_t dx = m.x_global - press_global_x;
      const int32_t dy = m.y_global - press_global_y;
      const int32_t top_w = toplevel != nullptr ? toplevel->get_width() : INT32_MAX;
      const int32_t top_h = toplevel != nullptr ? toplevel->get_height() : INT32_MAX;
      // The width is changed first and the position is derived from the width actually reached,
      // which keeps the right edge still. From x 100 and width 300, a dx of 250 asks for 50; if
      // the width stops at 120, nx is 100 - 120 + 300 = 280, and the right edge stays at 400. The
      // top edge works the same way.
      if (drag_mode & DRAG_LEFT) {
        if (press_x + dx >= 0) set_width(press_width - dx);
        const int32_t nx = press_x - width + press_width;
        if (nx >= 0) set_pos(nx, y);
      }
      if (drag_mode & DRAG_TOP) {
        if (press_y + dy >= 0) set_height(press_height - dy);
        const int32_t ny = press_y - height + press_height;
        if (ny >= 0) set_pos(x, ny);
      }
      // Growth stops at the toplevel's edge: from x 100 and width 300 in a 500 wide toplevel, dx
      // may reach 100. The 64-bit sum matters because the limit may be INT32_MAX.
      if ((drag_mode & DRAG_RIGHT) && int64_t{x} + dx + press_width <= top_w) {
        set_width(press_width + dx);
      }
      if ((drag_mode & DRAG_BOTTOM) && int64_t{y} + dy + press_height <= top_h) {
        set_height(press_height + dy);
      }
      // The flag is tested again here, so switching dragging off in the middle of a move stops it.
      if (dragging && (drag_mode & DRAG_MOVE)) move_by_drag(m);
    }
    return true;
  }
  if (event->type != MOUSE_BUTTON) return false;
  const Event::Mouse_Button& b = event->mouse_button;
  if (!b.pressed) {
    // Releasing any button ends the drag, not just the one that began it.
    drag_mode = 0;
    return true;
  }
  // Any button raises the window, but only button 1 starts a drag; other presses are reported as
  // unhandled.
  raise();
  if (b.button_index != 1) return false;
  drag_mode = hit_test(b.x, b.y);
  record_press(b);
  return true;
}

// Moves the window by its title label. The dragging flag is not consulted, as it governs only
// moves that start from hit_test, and drag_mode is left unset by the press.
bool Window::title_drag(Event* event) {
  if (event->type == MOUSE_MOTION) {
    if (held_drag(event->mouse_motion)) move_by_drag(event->mouse_motion);
  } else if (event->type == MOUSE_BUTTON) {
    const Event::Mouse_Button& b = event->mouse_button;
    if (!b.pressed) {
      drag_mode = 0;
    } else {
      raise();
      if (b.button_index == 1) {
        grab_focus();
        record_press(b);
      }
    }
  }
  return true;
}

// Erasing before appending keeps the window in the list once and puts it at the end, the place the
// destructor looks for the next window to focus.
void Window::focus_in_hook() {
  title_panel.set_style(style_title_focus);
  std::vector<Window*>& list = window_list();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
}

void Window::show_hook() {
  raise();
  if (center_on_show && toplevel != nullptr && toplevel != this) {
    place_directly(toplevel->get_width() / 2 - width / 2, toplevel->get_height() / 2 - height / 2);
  }
  // The focus is taken only when the toplevel itself holds it, so showing a window does not steal
  // it from a widget in use.
  if (parent != nullptr && parent == toplevel && toplevel->poll_focus() == parent) grab_focus();
  // Guarded so that hiding and showing again does not connect a second slot. The slot reads
  // fullscreen when the resize happens, so one connection serves both modes.
  if (!toplevel_resize.connected() && toplevel != nullptr && toplevel != this) {
    toplevel_resize = toplevel->resize.connect([this] {
      if (fullscreen && toplevel != nullptr)
        set_size(toplevel->get_width(), toplevel->get_height());
    });
  }
}

// ---- Configuration.

void Window::set_config_item(ConfigItem* item) {
  // The item's name selects the branch. An unknown name changes nothing but still queues a redraw.
  if (item == nullptr) return;
  const std::string& name = item->name;
  if (name == "style_border") {
    style_border = item->style;
  } else if (name == "config_border") {
    set_borders(item->border.left, item->border.top, item->border.right, item->border.bottom);
  } else if (name == "config_inner_border") {
    content.set_borders(item->border);
  } else if (name == "style_main") {
    style_main = item->style;
    content.set_style(style_main);
  } else if (name == "style_title") {
    // Also overwrites the focused style, so an item named style_title_focus has to be applied
    // after this one to have an effect.
    style_title = item->style;
    style_title_focus = item->style;
    title_label.set_color(item->color);
    title_panel.set_style(style_title);
  } else if (name == "style_title_focus") {
    style_title_focus = item->style;
  } else if (name == "label_title") {
    title_label.set_color(item->color);
    title_label.set_config_item(item);
  } else if (name == "titlebar_min_size") {
    // Here range.val is the width and range.max the height of the whole title panel, so the
    // panel's borders are taken off: 24 high with 3 above and below leaves 18 for title_bar. Those
    // borders must therefore be set first.
    title_bar.set_default_min_size(
        item->range.val - title_panel.get_border_left() - title_panel.get_border_right(),
        item->range.max - title_panel.get_border_top() - title_panel.get_border_bottom());
  }
  queue_redraw();
}

// Returns true once the name is recognised, even when a flag or button value is neither "true" nor
// "false" and nothing changes. Other names go to Panel.
bool Window::configure(const std::string& name, const std::string& value) {
  if (name == "title") {
    set_title(value);
    return true;
  }
  const std::pair<const char*, Button*> buttons[] = {{"transparent", &transparent_button},
                                                     {"expand", &expand_button},
                                                     {"minimize", &min_button},
                                                     {"maximize", &max_button},
                                                     {"close", &close_button}};
  for (const auto& [key, button] : buttons) {
    if (name != key) continue;
    if (value == "true") button->show();
    if (value == kOff) button->hide();
    return true;
  }
  const std::pair<const char*, bool*> flags[] = {
      {"dockable", &dockable}, {"resizing", &resizing}, {"dragging", &dragging}};
  for (const auto& [key, flag] : flags) {
    if (name != key) continue;
    if (value == "true") *flag = true;
    if (value == kOff) *flag = false;
    return true;
  }
  if (name == "bgcolor") {
    ConfigItem item(ConfigItem::STYLEBOX);
    item.name = "style_main";
    item.style = flat(RGBA_Color(value, 255));
    set_config_item(&item);
    return true;
  }
  return Panel::configure(name, value);
}

void Window::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  if (item->is_var("shadow_size")) {
    const Area s = Skin::get_size(*item, "shadow_size");
    set_shadow_size(s.width, s.height);
  }
  // Most missing keys leave the current value alone, but a missing or non-boolean entry here hides
  // the title bar. titlebar_use_border below is treated the same way.
  set_show_titlebar(item->is_var("titlebar_visible") &&
                    item->get_var_type("titlebar_visible") == DynamicDataStruct::T_BOOL &&
                    item->get_bool_var("titlebar_visible"));
  if (item->is_var("texture_border_margins")) {
    ConfigItem style(ConfigItem::STYLEBOX);
    style.name = "style_border";
    style.style.set_border(Skin::get_border(*item, "texture_border_margins"));
    if (item->is_var("texture_border_id")) {
      style.style.set_mode(StyleBox::TEXTURE);
      style.style.set_texture_ID(Skin::get_texture_id(*item, "texture_border_id"));
      style.style.set_draw_center(false);
    }
    set_config_item(&style);
    ConfigItem border(ConfigItem::BORDER);
    border.name = "config_border";
    border.border = Skin::get_border(*item, "border_margins");
    set_config_item(&border);
  }
  if (item->is_var("center_panel_color")) {
    ConfigItem main_style(ConfigItem::STYLEBOX);
    main_style.name = "style_main";
    main_style.style = flat(Skin::get_color(*item, "center_panel_color"));
    set_config_item(&main_style);
  }
  titlebar_inside = item->is_var("titlebar_use_border") &&
                    item->get_var_type("titlebar_use_border") == DynamicDataStruct::T_BOOL &&
                    item->get_bool_var("titlebar_use_border");
  update_min_size();
  // Comes before titlebar_min_size, whose handling subtracts these borders.
  if (item->is_var("titlebar_border_margins")) {
    title_panel.set_borders(Skin::get_border(*item, "titlebar_border_margins"));
  }
  if (item->is_var("titlebar_top_margin")) {
    title_top.set_default_min_size(0, Skin::get_int(*item, "titlebar_top_margin"));
  }
  if (item->is_var("titlebar_bottom_margin")) {
    title_bottom.set_default_min_size(0, Skin::get_int(*item, "titlebar_bottom_margin"));
  }
  if (item->is_var("titlebar_min_size")) {
    const Area s = Skin::get_size(*item, "titlebar_min_size");
    ConfigItem size(ConfigItem::RANGE);
    size.name = "titlebar_min_size";
    size.range.val = s.width;
    size.range.max = s.height;
    set_config_item(&size);
  }
  // A texture replaces both title styles, and the titlebar colour keys are then not read. The
  // built-in pixmaps are hidden as well; the null test covers a window made without icons.
  if (item->is_var("titlebar_texture_id")) {
    ConfigItem t(ConfigItem::STYLEBOX);
    t.name = "style_title";
    t.style.set_mode(StyleBox::TEXTURE);
    t.style.set_texture_ID(Skin::get_texture_id(*item, "titlebar_texture_id"));
    if (item->is_var("titlebar_texture_border_margins")) {
      t.style.set_border(Skin::get_border(*item, "titlebar_texture_border_margins"));
    }
    set_config_item(&t);
    for (auto& pix : icons) {
      if (pix) pix->hide();
    }
  } else {
    if (item->is_var("titlebar_color")) {
      ConfigItem t(ConfigItem::STYLEBOX);
      t.name = "style_title";
      t.style = flat(Skin::get_color(*item, "titlebar_color"));
      set_config_item(&t);
    }
    if (item->is_var("titlebar_focus_color")) {
      ConfigItem t(ConfigItem::STYLEBOX);
      t.name = "style_title_focus";
      t.style = flat(Skin::get_color(*item, "titlebar_focus_color"));
      set_config_item(&t);
    }
  }
  if (item->is_var("title_color")) {
    ConfigItem label(ConfigItem::FONT);
    label.name = "label_title";
    label.color = Skin::get_color(*item, "title_color");
    // Without a title_font the label's current font is passed along, so a skin can change the
    // colour alone.
    label.font =
        item->is_var("title_font") ? Skin::get_font(*item, "title_font") : title_label.get_font();
    set_config_item(&label);
  }
  if (item->is_var("inner_border_margins")) {
    ConfigItem inner(ConfigItem::BORDER);
    inner.name = "config_inner_border";
    inner.border = Skin::get_border(*item, "inner_border_margins");
    set_config_item(&inner);
  }
  const std::pair<const char*, Button*> sub_skins[] = {
      {"maximize_button_skin", &max_button},
      {"expand_window_button_skin", &expand_button},
      {"minimize_button_skin", &min_button},
      {"transparent_button_skin", &transparent_button},
      {"close_button_skin", &close_button}};
  // A sub-skin can be a held Skin pointer or a nested structure. The pointer is tried first, and
  // an entry of any other kind leaves the button as it is.
  for (const auto& [key, button] : sub_skins) {
    if (!item->is_var(key)) continue;
    if (Skin* held = Skin::get_item_ptr(*item, key)) {
      button->set_skin(*held);
    } else if (item->get_var_type(key) == DynamicDataStruct::T_DDS) {
      button->set_skin(Skin::get_item(*item, key));
    }
  }
  if (item->is_var("close_button_separation")) {
    set_titlebar_right_separator(Skin::get_int(*item, "close_button_separation"));
  }
  queue_redraw();
}
