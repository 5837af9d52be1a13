/*
 * Moves the button's label into a row together with a small panel, and shows the toggle state by
 * the panel's style instead of the button's faces. Whatever changes the state or one of the two
 * styles ends in show_state, which copies the matching style to the panel.
 */
#include "core_engine/gui/widgets/check_button.h"

#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/config_item.h"

namespace {

// Without a resource manager the style stays in texture mode with no texture set.
StyleBox builtin_style(uint32_t image) {
  StyleBox style;
  style.set_mode(StyleBox::TEXTURE);
  if (const GUIResourceManager* manager = GUIResourceManager::get_instance()) {
    style.set_texture_ID(static_cast<int32_t>(manager->get_builtin_image(image)));
  }
  return style;
}

}  // namespace

CheckButton::CheckButton(bool mirror_on, WidgetGroup* group)
    : ToggleButton(group), mirror(mirror_on) {
  check_box.set_default_min_size(kBoxSize, kBoxSize);
  // Takes the label out of the button, so that pack_parts can then put it into the row.
  add_child(&box);
  pack_parts();
  style_normal.clear();
  style_over.clear();
  style_pressed.clear();
  // With no offset the borders are the same in both looks, so the content does not shift on a
  // press.
  press_offset = 0;
  apply_frame();
  checked_style = builtin_style(0);
  unchecked_style = builtin_style(1);
  show_state();
  config_widget("CheckButton");
  set_skin_item("checkbutton");
  mark_children_as_parts();
}

CheckButton::CheckButton(WidgetGroup* group, bool mirror_on) : CheckButton(mirror_on, group) {}

// The row is destroyed before the label and the panel, so it leaves the button and gives up both
// children first.
CheckButton::~CheckButton() {
  if (box.get_parent() != nullptr) box.unparent();
  if (label.get_parent() != nullptr) label.unparent();
  if (check_box.get_parent() != nullptr) check_box.unparent();
}

void CheckButton::pack_parts() {
  // Both parts leave the row before being packed again, because the packing order decides which
  // comes first. On the first call neither is in it.
  if (label.get_parent() == &box) label.unparent();
  if (check_box.get_parent() == &box) check_box.unparent();
  if (mirror) {
    box.pack_shrink(&check_box);
    box.pack_expand(&label);
  } else {
    box.pack_expand(&label);
    box.pack_shrink(&check_box);
  }
}

void CheckButton::set_mirror(bool on) {
  if (on == mirror) return;
  mirror = on;
  pack_parts();
  queue_redraw();
}

void CheckButton::show_state() {
  check_box.set_style(is_pushed() ? checked_style : unchecked_style);
  check_box.queue_redraw();
}

void CheckButton::flip_state() {
  // The base class may run handlers that delete the button, so the panel is touched only if it is
  // still alive.
  const AliveToken alive = alive_token();
  ToggleButton::flip_state();
  if (alive) show_state();
}

void CheckButton::set_toggle_visual(bool on) {
  ToggleButton::set_toggle_visual(on);
  // Must follow the base call, since show_state reads the toggle state.
  show_state();
}

void CheckButton::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  const std::string& name = item->name;
  // The two style names set the look of the panel, not the button's own faces, which stay cleared.
  // The panel is updated at once only if the changed style is the one on show.
  if (name == "style_normal") {
    unchecked_style = item->style;
    if (!is_pushed()) show_state();
  } else if (name == "style_pressed") {
    checked_style = item->style;
    if (is_pushed()) show_state();
  } else if (name == "label_font") {
    label.set_config_item(item);
    // Matches each name that begins with "label_color", such as "label_color_over".
    update_min_size();
  } else if (name.rfind("label_color", 0) == 0 || name == "label_shadow_color") {
    Button::set_config_item(item);
    return;
  } else {
    return;
  }
  queue_redraw();
}
