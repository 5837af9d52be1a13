#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/config.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/style_box.h"

class ConfigItem;
class Skin;

// The push button: one content widget (its own label by default) in a
// bevelled frame, a face and a label colour per state, the input grabbed
// while pressed. Two buttons may be bound so that they press together.
class Button : public BorderBox {
 public:
  // Declared first: the button's fields follow in this order.
  sigc::signal<void()> push;
  sigc::signal<void()> user_mouse_enter;
  sigc::signal<void()> user_mouse_leave;
  sigc::signal<void()> double_click;

  Button();
  ~Button() override;

  void set_justify(int32_t justify);
  void set_shadow(bool on);
  void set_label_vseparation(int32_t value);
  void set_label_hseparation(int32_t value);
  // Taken at the next redraw.
  void set_label_color_normal(const RGBA_Color& color) { color_normal = color; }
  void set_label_color_over(const RGBA_Color& color) { color_over = color; }
  void set_label_color_pressed(const RGBA_Color& color) { color_pressed = color; }
  void set_text(const std::string& text);
  std::string get_text() const;
  void set_selected(bool on);
  bool is_selected() const { return selected; }
  // Each button forgets its previous partner first; a partner that is
  // destroyed is forgotten.
  void bind_with(Button* other);
  Button* get_bound_button() const { return bound; }
  // A push without input.
  void push_signal();
  virtual void push_user() {}
  Config get_config() const;
  // Swaps the label between the normal and the flashing colour.
  void toggle_label_flash();

  Label& get_label() { return label; }
  Widget* get_content() const { return content; }
  bool is_pressed_look() const { return pressed_look; }
  bool is_armed() const { return armed; }
  bool is_hovered() const { return hovered; }
  int32_t get_bevel_width() const { return bevel_width; }
  int32_t get_press_offset() const { return press_offset; }
  void set_push_anywhere(bool on) { push_anywhere = on; }
  const StyleBox& get_style_normal() const { return style_normal; }
  const StyleBox& get_style_over() const { return style_over; }
  const StyleBox& get_style_pressed() const { return style_pressed; }
  const StyleBox& get_style_disabled() const { return style_disabled; }
  void set_style_normal(const StyleBox& s) { style_normal = s; }
  void set_style_over(const StyleBox& s) { style_over = s; }
  void set_style_pressed(const StyleBox& s) { style_pressed = s; }
  void set_style_disabled(const StyleBox& s) { style_disabled = s; }
  const RGBA_Color& get_label_color_normal() const { return color_normal; }
  const RGBA_Color& get_label_color_flashing() const { return color_flashing; }
  const RGBA_Color& get_label_color_over() const { return color_over; }
  const RGBA_Color& get_label_color_pressed() const { return color_pressed; }
  const RGBA_Color& get_label_color_disabled() const { return color_disabled; }

  // ---- Widget
  bool handle_event(Event* event) override;
  void mouse_enter_hook() override;
  void mouse_leave_hook() override;
  void child_removed_hook(Widget* child) override;
  void draw() override;
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  bool configure(const std::string& name, const std::string& value) override;
  void set_skin_internal(Skin* item) override;
  void set_config_item(ConfigItem* item) override;
  // The previous content leaves the tree; the widget becomes the content.
  bool add_child(Widget* child) override;

 protected:
  // The bevel and the content's place for the look.
  virtual void set_pressed_look(bool on);
  // Runs first in every push.
  virtual void press_hook() {}
  // The frame for the current look.
  void apply_frame();
  int32_t min_size(bool horizontal);
  // The press hook, push_user and push of this button only.
  void push_steps();
  void unbind();
  // The press and release of the mouse's first button and of the keys.
  void arm();
  void disarm_and_push(bool inside);

  Label label;
  Widget* content = nullptr;
  bool push_anywhere = false;
  bool resting_look = false;
  bool selected = false;
  bool pressed_look = false;
  bool armed = false;
  bool hovered = false;
  int32_t bevel_width = 0;
  int32_t press_offset = 1;
  StyleBox style_normal;
  StyleBox style_over;
  StyleBox style_pressed;
  StyleBox style_disabled;
  RGBA_Color color_normal{0, 0, 0, 255};
  RGBA_Color color_flashing{0, 0, 0, 255};
  RGBA_Color color_over{0, 0, 0, 255};
  RGBA_Color color_pressed{0, 0, 0, 255};
  RGBA_Color color_disabled{127, 127, 127, 255};
  Button* bound = nullptr;

 private:
  // On the partner's `destroyed`.
  sigc::connection bound_connection;
};
