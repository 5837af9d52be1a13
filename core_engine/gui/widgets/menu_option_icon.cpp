/*
 * Puts an icon in front of a menu option's text by packing the icon and the inherited label into a
 * row; without icon data the row stays unused.
 */
#include "core_engine/gui/widgets/menu_option_icon.h"

namespace {

constexpr int32_t kIconSeparation = 4;

}  // namespace

MenuOptionIcon::MenuOptionIcon(const std::string& text, const char* const* icon_data,
                               size_t line_count)
    : MenuOption(text) {
  if (icon_data != nullptr) {
    icon = line_count > 0 ? std::make_unique<PixPanel>(icon_data, line_count)
                          : std::make_unique<PixPanel>(icon_data);
    row.set_separation(kIconSeparation);
    add_child(&row);
    row.pack_shrink(icon.get());
    row.pack_expand(&label);
  }
  config_widget("MenuOptionIcon");
  mark_children_as_parts();
}

MenuOptionIcon::~MenuOptionIcon() {
  // The label belongs to a base class and outlives `row`, so it has to leave the row first.
  if (label.get_parent() == &row) label.unparent();
  if (icon && icon->get_parent() != nullptr) icon->unparent();
  if (row.get_parent() != nullptr) row.unparent();
}
