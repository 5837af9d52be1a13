/*
 * Shows the chosen text on a button and offers the options in a pop-up menu that it owns. `texts`
 * and the menu's options run in step, position for position, so adding and removing touch both.
 * The arrow keys choose through `select_option`, which stores the index, sets the text and then
 * tells the hooks and the signal. A skin is turned into config items for the button itself, and
 * its pop-up and option parts are passed on to the menu.
 */
#include "core_engine/gui/widgets/option_menu.h"

#include <algorithm>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/menu_option.h"

namespace {

constexpr int32_t kHandleRoomWidth = 15;
constexpr int32_t kHandleRoomHeight = 10;
constexpr int32_t kHandleWidth = 12;
constexpr int32_t kHandleHeight = 8;
constexpr int32_t kHandleInset = 16;

}  // namespace

OptionMenu::OptionMenu() : menu(std::make_unique<PopUpMenu>()) {
  label.set_justify(Label::JUSTIFY_LEFT);
  add_child(&row);
  row.pack_expand(&label);
  // Packed after the expanding label, this keeps at least 15 by 10 beside the text for the handle
  // that `draw_over` paints.
  handle_room.set_default_min_size(kHandleRoomWidth, kHandleRoomHeight);
  row.pack_shrink(&handle_room);
  config_widget("OptionMenu");
  set_skin_item("optionmenu");
  set_allow_focus(true);
  mark_children_as_parts();
}

OptionMenu::~OptionMenu() {
  // The options' handlers capture `this`, so the menu goes while the other members still exist.
  menu.reset();
  if (label.get_parent() == &row) label.unparent();
  if (handle_room.get_parent() != nullptr) handle_room.unparent();
  if (row.get_parent() != nullptr) row.unparent();
}

// ---- Options.

MenuOption* OptionMenu::add_option(const std::string& text) {
  texts.push_back(text);
  auto* option = new MenuOption(text);
  menu->add_option_widget(option);
  option->set_parent_deletes();
  // The option's place when it is chosen: removals move the later ones up.
  PopUpMenu* owner = menu.get();
  option->selected.connect([this, owner, option] {
    // `clear_options` puts a new menu in place; options of the old one then fail this test and
    // cannot report a position that means nothing in the new list.
    if (owner == menu.get()) option_selected_signal(owner->get_option_index(option));
  });
  // The first option gives the button its text without going through `select_option`, so the
  // selection hooks do not run.
  if (texts.size() == 1) set_text(text);
  if (!option_skin.empty()) option->set_skin(option_skin);
  return option;
}

void OptionMenu::remove_option(int32_t index) {
  if (index < 0 || index >= get_option_count()) return;
  // Both lists lose the same position: removing 1 from A, B, C leaves A, C, with C now at 1.
  menu->remove_option(index);
  texts.erase(texts.begin() + index);
}

void OptionMenu::remove_option(const std::string& text) {
  // Of several equal texts only the first is removed.
  const auto found = std::find(texts.begin(), texts.end(), text);
  if (found != texts.end()) remove_option(static_cast<int32_t>(found - texts.begin()));
}

void OptionMenu::clear_options() {
  texts.clear();
  selected_index = 0;
  set_text("");
  menu = std::make_unique<PopUpMenu>();
  queue_redraw();
}

void OptionMenu::select_option(int32_t index) {
  if (index < 0 || index >= get_option_count()) return;
  // The index is stored before any handler can run, so `get_selected_option_text` already gives
  // the new choice to them. Each step after that may destroy the widget, hence the token.
  selected_index = index;
  const AliveToken alive = alive_token();
  set_text(texts[static_cast<size_t>(index)]);
  if (alive) option_selected_hook(index);
  if (alive) option_selected_user(index);
  if (alive) emit_held(option_selected, index);
}

std::string OptionMenu::get_selected_option_text(int32_t index) const {
  // -1 stands for the current choice; with no options the range test below rejects it and the
  // result is empty.
  if (index == -1) index = selected_index;
  if (index < 0 || index >= get_option_count()) return "";
  return texts[static_cast<size_t>(index)];
}

// ---- Input.

void OptionMenu::press_hook() {
  Widget* top = get_toplevel();
  if (top == nullptr || top == this) return;
  // The menu opens at the button's lower edge, so y 100 with height 24 gives 124, and then takes
  // the button's width.
  menu->pop_up(top, get_global_x(), get_global_y() + height);
  menu->set_width(width);
}

bool OptionMenu::handle_event(Event* event) {
  if (event->type == KEY && (event->key.code == kKeyDown || event->key.code == kKeyUp)) {
    // A release is consumed as well, so `Button` sees neither half of an up or down key.
    if (event->key.pressed) {
      if (event->key.code == kKeyDown) {
        if (selected_index + 1 < get_option_count()) select_option(selected_index + 1);
      } else {
        // At index 0 this is max(0, -1), so option 0 is selected again and its signal repeated; on
        // an empty list `select_option` rejects it. Down stops at the last option without a
        // signal.
        select_option(std::max(0, selected_index - 1));
      }
    }
    return true;
  }
  return Button::handle_event(event);
}

// ---- Look.

void OptionMenu::draw_over() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  // Width 120 and bevel 2 put the handle at 102 to 114, four pixels clear of the bevel. Height 25
  // gives top 8, so its eight rows lie around the middle at 12.
  const int32_t left = width - (kHandleInset + bevel_width);
  const int32_t top = (height - 1) / 2 - 4;
  area->draw_style(handle_style, left, top, kHandleWidth, kHandleHeight);
}

void OptionMenu::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  if (item->name == "style_handle_normal") {
    handle_style = item->style;
    queue_redraw();
    return;
  }
  Button::set_config_item(item);
}

void OptionMenu::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  const char* colours[] = {"label_color", "label_color_over", "label_color_pressed"};
  for (const char* key : colours) {
    // Keys the skin lacks are skipped, so those settings keep their present values.
    if (!item->is_var(key)) continue;
    ConfigItem colour(ConfigItem::COLOR);
    colour.name = key;
    colour.color = Skin::get_color(*item, key);
    set_config_item(&colour);
  }
  if (item->is_var("label_font")) {
    ConfigItem font(ConfigItem::FONT);
    font.name = "label_font";
    font.font = Skin::get_font(*item, "label_font");
    set_config_item(&font);
  }
  const auto textured = [item](const Border& margins, const char* id_key) {
    ConfigItem style(ConfigItem::STYLEBOX);
    style.style.set_mode(StyleBox::TEXTURE);
    style.style.set_border(margins);
    style.style.set_texture_ID(Skin::get_texture_id(*item, id_key));
    return style;
  };
  if (item->is_var("handle_border_margins") && item->is_var("handle_texture_id")) {
    ConfigItem handle =
        textured(Skin::get_border(*item, "handle_border_margins"), "handle_texture_id");
    handle.name = "style_handle_normal";
    set_config_item(&handle);
  }
  // The three faces share one set of margins, so without `border_margins` none of their textures
  // is applied.
  if (item->is_var("border_margins")) {
    const Border margins = Skin::get_border(*item, "border_margins");
    const std::pair<const char*, const char*> faces[] = {{"normal_texture_id", "style_normal"},
                                                         {"over_texture_id", "style_over"},
                                                         {"pressed_texture_id", "style_pressed"}};
    for (const auto& [id_key, name] : faces) {
      if (!item->is_var(id_key)) continue;
      ConfigItem face = textured(margins, id_key);
      face.name = name;
      set_config_item(&face);
    }
  }
  if (Skin* popup = Skin::get_item_ptr(*item, "popup")) menu->set_skin(*popup);
  if (Skin* options = Skin::get_item_ptr(*item, "menu_option")) {
    // Kept for options added later, which receive it in `add_option`; the loop covers those
    // already in the menu.
    option_skin = *options;
    for (int32_t i = 0; i < menu->get_option_count(); ++i) {
      if (Widget* option = menu->get_option_widget(i)) option->set_skin(option_skin);
    }
  }
}
