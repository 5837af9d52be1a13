/*
 * Joins a text field, an arrow button and a pop-up menu into one drop-down control. A push of the
 * button opens the menu, and a chosen entry comes back through choose, which writes the field and
 * emits selection_changed. The texts are held in options and again as menu entries; both lists
 * must keep the same order, because removal goes by index.
 */
#include "core_engine/gui/widgets/combo_box.h"

#include <algorithm>

#include "core_engine/gui/widgets/menu_option.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box.h"

ComboBox::ComboBox() {
  arrow.set_type(1);
  button.add_child(&arrow);
  button.set_default_min_size(kButtonSize, kButtonSize);
  button.set_allow_focus(true);
  pack_expand(&text_field);
  pack_shrink(&button);
  button.push.connect([this] { open_menu(); });
  config_widget("ComboBox");
  set_allow_focus(false);
  mark_children_as_parts();
}

ComboBox::~ComboBox() {
  // An open menu gives up its modal state before it leaves the tree.
  if (menu.get_parent() != nullptr) menu.close();
  // The parts are members, so they leave the tree here, the arrow before the button that holds it;
  // a part that is already detached is skipped.
  if (arrow.get_parent() != nullptr) arrow.unparent();
  if (button.get_parent() != nullptr) button.unparent();
  if (text_field.get_parent() != nullptr) text_field.unparent();
}

void ComboBox::add_option(const std::string& text) {
  options.push_back(text);
  auto* option = new MenuOption(text);
  option->set_parent_deletes();
  menu.add_option_widget(option);
  // The lambda holds its own copy of the text, so later changes to options do not affect it.
  option->selected.connect([this, text] { choose(text); });
}

void ComboBox::remove_option(const std::string& text) {
  const auto found = std::find(options.begin(), options.end(), text);
  // Only the first match goes; later duplicates stay.
  if (found != options.end()) remove_option(static_cast<int32_t>(found - options.begin()));
}

void ComboBox::remove_option(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(options.size())) return;
  menu.remove_option(index);
  options.erase(options.begin() + index);
}

void ComboBox::clear() {
  menu.clear();
  options.clear();
}

void ComboBox::change_selection(const std::string& text) {
  text_field.set_text(text);
}

void ComboBox::choose(const std::string& text) {
  text_field.set_text(text);
  selection_changed.emit(text);
}

void ComboBox::open_menu() {
  Widget* top = get_toplevel();
  if (top == nullptr || top == this) return;
  menu.set_width(width);
  menu.pop_up(top, get_global_x(), get_global_y() + height);
}

void ComboBox::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  if (item->is_var("default_color")) {
    StyleBox solid;
    solid.set_mode(StyleBox::FLAT);
    solid.set_flat_center_color(Skin::get_color(*item, "default_color"));
    set_style(solid);
  }
  // Tested last, so a skin with both variables sets the textured style after the flat one.
  if (item->is_var("texture_id")) {
    StyleBox textured;
    textured.set_mode(StyleBox::TEXTURE);
    if (item->is_var("texture_border_margins")) {
      textured.set_border(Skin::get_border(*item, "texture_border_margins"));
    }
    textured.set_texture_ID(Skin::get_texture_id(*item, "texture_id"));
    set_style(textured);
  }
}
