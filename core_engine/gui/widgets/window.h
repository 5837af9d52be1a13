/*
 * Declares a window widget whose frame, from the title panel to the buttons, is made of member
 * objects, with the icon pixmaps and the attached group allocated separately. hit_test turns a
 * point into drag bits; a press stores them in drag_mode together with the press_ fields, and
 * motion reads both until the release. Full-screen mode follows a similar pattern, with the saved_
 * fields written on entry and read on exit. The overrides are where layout, drawing, input and
 * skinning enter from the widget base.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_map.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/v_box.h"

class ConfigItem;
class Skin;
class WidgetGroup;

// A movable, resizable frame: a title bar with a title and up to five
// buttons, a content panel that takes the window's children, a drop
// shadow, edge resizing, shading and a full-screen mode.
class Window : public Panel {
 public:
  // Drag mode bits.
  static constexpr uint32_t DRAG_TOP = 1;
  static constexpr uint32_t DRAG_RIGHT = 2;
  static constexpr uint32_t DRAG_BOTTOM = 4;
  static constexpr uint32_t DRAG_LEFT = 8;
  static constexpr uint32_t DRAG_MOVE = 16;
  // The sum of the bits above, 1 + 2 + 4 + 8 + 16, so a new bit has to be added here too.
  static constexpr uint32_t DRAG_ALL = 31;

  // Emitted by close_signal() after both hooks; a listener may delete the window.
  sigc::signal<void(Window*)> close;
  // Offered to scripts; the window itself never emits it.
  sigc::signal<void(Window*)> transparent;
  // Emitted by set_title() after the new text is stored, even if it equals the old one.
  sigc::signal<void()> title_changed;

  // Without icons the buttons get no pixmaps and set_icon() has no effect.
  explicit Window(bool with_icons = true);
  ~Window() override;

  // Every live window, the most recently focused last.
  static const std::vector<Window*>& get_window_list();

  void set_title(const std::string& text);
  const std::string& get_title() const { return title; }
  void set_title_vseparation(int32_t value) { title_label.set_vseparation(value); }
  void set_dockable(bool on) { dockable = on; }
  bool get_dockable() const { return dockable; }
  // Turning this off removes all edge bits from hit_test(), which lets a move start at the edges
  // too if dragging is on.
  void allow_resize(bool on) { resizing = on; }
  // Covers moves started on the window body; dragging by the title label works either way.
  void allow_drag(bool on) { dragging = on; }
  // Limits the edges that can be resized. DRAG_MOVE in the mask makes no difference, because
  // hit_test() adds that bit after masking.
  void set_allowed_drag(uint32_t mask) { allowed_drag = mask; }
  bool is_resize_allowed() const { return resizing; }
  bool is_drag_allowed() const { return dragging; }
  void set_show_titlebar(bool on);
  bool is_titlebar_visible() const { return titlebar_visible; }
  void set_titlebar_inside_border(bool on);
  bool is_titlebar_inside_border() const { return titlebar_inside; }
  void set_borders(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void set_border_left(int32_t v);
  void set_border_right(int32_t v);
  void set_border_top(int32_t v);
  void set_border_bottom(int32_t v);
  int32_t get_border_left() const { return border_left; }
  int32_t get_border_right() const { return border_right; }
  int32_t get_border_top() const { return border_top; }
  int32_t get_border_bottom() const { return border_bottom; }
  // The shadow is drawn only while the title bar is visible and size is above 0.
  void set_shadow_size(int32_t size, int32_t offset);
  int32_t get_shadow_size() const { return shadow_size; }
  int32_t get_shadow_offset() const { return shadow_offset; }
  void set_titlebar_right_separator(int32_t w);
  // Once, and only for a window with built-in icons.
  void set_icon(const char* const* xpm);
  const char* const* get_icon() const { return icon; }
  bool has_builtin_icons() const { return with_icons; }
  // The close action then deletes the window.
  void set_delete_self();
  void add_attached_window(Window* w);
  WidgetGroup* get_attached_group() const { return attached_group; }
  Window* get_attached_to() const { return attached_to; }
  // 0 across, 1 down, 2 both.
  void center(int32_t mode);
  // Shows or hides the content, then inverts the shaded flag.
  void shade(bool on);
  bool get_shade_state() const { return shaded; }
  void set_fullscreen_mode(bool on);
  void toggle_fullscreen_mode() { set_fullscreen_mode(!fullscreen); }
  bool get_fullscreen_mode() const { return fullscreen; }
  void set_center_on_show(bool on) { center_on_show = on; }
  void close_signal();
  void transparent_signal();
  bool is_transparent() const { return transparent_flag; }
  // close_signal() calls this and then close_user(), before the close signal. Neither override may
  // delete the window.
  virtual void close_hook() {}
  virtual void close_user() {}

  Button* get_close_button() { return &close_button; }
  Button* get_max_med_button() { return &max_button; }
  Button* get_min_button() { return &min_button; }
  Button* get_transparent_button() { return &transparent_button; }
  Button* get_expand_window_button() { return &expand_button; }
  Label* get_title_label() { return &title_label; }
  BorderBox& get_title_panel() { return title_panel; }
  BorderBox& get_content() { return content; }
  Separator& get_right_separator() { return right_separator; }
  const StyleBox& get_style_border() const { return style_border; }
  const StyleBox& get_style_title() const { return style_title; }
  const StyleBox& get_style_title_focus() const { return style_title_focus; }
  const StyleBox& get_style_main() const { return style_main; }
  // 0 when no drag is running. A move by the title label does not set it.
  uint32_t get_drag_mode() const { return drag_mode; }
  // The drag bits a point in window coordinates would start.
  uint32_t hit_test(int32_t px, int32_t py) const;

  // ---- Widget
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override;
  void draw() override;
  bool handle_event(Event* event) override;
  void focus_in_hook() override;
  void show_hook() override;
  void create_config() override;
  void set_skin_internal(Skin* item) override;
  // Into the content panel.
  bool add_child(Widget* child) override;
  void set_config_item(ConfigItem* item) override;
  bool configure(const std::string& name, const std::string& value) override;

 private:
  void default_look();
  void borders_changed();
  int32_t title_height() const;
  void record_press(const Event::Mouse_Button& b);
  void move_by_drag(const Event::Mouse_Motion& m);
  bool title_drag(Event* event);
  void raise_and_focus();
  // Position straight into the draw area, without the move notifications.
  void place_directly(int32_t px, int32_t py);

  std::string title = "No title";
  // The setters clamp these through clamp_widget_border; default_look() and full-screen mode
  // assign them directly.
  int32_t border_left = 0;
  int32_t border_right = 0;
  int32_t border_top = 0;
  int32_t border_bottom = 0;
  // Written together by record_press() and used only to measure a drag in progress.
  int32_t press_global_x = 0;
  int32_t press_global_y = 0;
  int32_t press_x = 0;
  int32_t press_y = 0;
  int32_t press_width = 0;
  int32_t press_height = 0;
  uint32_t drag_mode = 0;
  uint32_t allowed_drag = DRAG_ALL;
  // Its slot captures this, so the destructor disconnects it.
  sigc::connection toplevel_resize;
  // Geometry from before full-screen mode, meaningful only while fullscreen is true.
  int32_t saved_width = 0;
  int32_t saved_height = 0;
  int32_t saved_x = 0;
  int32_t saved_y = 0;
  // Depth of the band along each edge that hit_test() counts as an edge. Both are 0 in full
  // screen, where no point inside the window matches one.
  int32_t margin_h = 8;
  int32_t margin_v = 8;
  int32_t shadow_size = 10;
  int32_t shadow_offset = 10;
  StyleBox style_border;
  StyleBox style_title;
  StyleBox style_title_focus;
  StyleBox style_main;
  StyleBox saved_screen_style;
  bool titlebar_visible = true;
  bool titlebar_inside = true;
  bool resizing = true;
  bool dragging = false;
  bool center_on_show = false;
  bool delete_on_close = false;
  bool fullscreen = false;
  bool dockable = true;
  bool shaded = false;
  // Has no default here; the constructor sets it.
  bool with_icons;
  bool transparent_flag = false;
  // Borrowed from the caller and not freed by the window.
  const char* const* icon = nullptr;

  BorderBox title_panel;
  VBox main;
  HBox title_bar;
  BorderBox content;
  Separator title_top;
  Separator title_bottom;
  Label title_label;
  VBox title_column;
  Button expand_button;
  Button transparent_button;
  Button min_button;
  Button max_button;
  Button close_button;
  Separator right_separator;
  // Owned here while each pixmap is also a child of its button. Being declared after the buttons,
  // these are destroyed first, so the destructor detaches them beforehand.
  std::array<std::unique_ptr<PixMap>, 5> icons;
  WidgetGroup* attached_group = nullptr;
  Window* attached_to = nullptr;
  // True only during construction; add_child() reads it to choose between the window itself and
  // content.
  bool building = true;
};
