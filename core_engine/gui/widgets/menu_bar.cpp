/*
 * Builds a row of menu options inside a member box and opens the matching pop-up under the one
 * pushed. Each option's handler keeps an index into `entries`, which only grows, so an index stays
 * valid for the bar's life. Menus are not owned and may be destroyed first; a watch on each then
 * clears its entry.
 */
#include "core_engine/gui/widgets/menu_bar.h"

#include "core_engine/gui/widgets/menu_option_icon.h"
#include "core_engine/gui/widgets/pop_up_menu.h"
#include "core_engine/gui/widgets/separator.h"

MenuBar::MenuBar() {
  add_child(&bar);
  config_widget("MenuBar");
  mark_children_as_parts();
}

MenuBar::~MenuBar() {
  // A menu may outlive the bar, and its watch captures `this`.
  for (sigc::connection& c : menu_watches) c.disconnect();
  if (bar.get_parent() != nullptr) bar.unparent();
}

MenuOptionIcon* MenuBar::add_submenu(const std::string& text, PopUpMenu* menu) {
  return add_submenu(text, nullptr, menu);
}

MenuOptionIcon* MenuBar::add_submenu(const std::string& text, const char* const* icon,
                                     PopUpMenu* menu) {
  return add_submenu(text, icon, 0, menu);
}

MenuOptionIcon* MenuBar::add_submenu(const std::string& text, const char* const* icon,
                                     size_t line_count, PopUpMenu* menu) {
  auto* option = new MenuOptionIcon(text, icon, line_count);
  option->set_parent_deletes();
  // A true result means the option was not packed; it is deleted before an entry exists, so no
  // index refers to it.
  if (bar.pack_shrink(option)) {
    delete option;
    return nullptr;
  }
  const auto index = static_cast<int32_t>(entries.size());
  entries.push_back({menu, option});
  if (menu != nullptr) {
    menu_watches.push_back(
        menu->destroyed.connect([this, index](Widget*) { entries[index].menu = nullptr; }));
  }
  option->push.connect([this, index] { open_entry(index); });
  return option;
}

void MenuBar::add_separator() {
  auto* separator = new Separator();
  separator->set_parent_deletes();
  if (bar.pack_shrink(separator)) delete separator;
}

void MenuBar::open_entry(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(entries.size())) return;
  const Entry& entry = entries[static_cast<size_t>(index)];
  Widget* top = get_toplevel();
  if (entry.menu == nullptr || top == nullptr || top == this) return;
  // An option at y 20 with height 18 opens its menu at y 38.
  entry.menu->pop_up(top, entry.option->get_global_x(),
                     entry.option->get_global_y() + entry.option->get_height());
}
