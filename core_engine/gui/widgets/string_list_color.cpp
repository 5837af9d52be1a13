/*
 * Keeps a list of coloured text entries in `items` and lets callers add, remove, restyle and read
 * them by index. The shorter add_item overloads fill in the default colours and end in the first
 * one, which also enforces the maximum count. Changes to the number of entries go through
 * items_changed. Calls that take an index pass check_index first, so a bad index is logged and the
 * call changes nothing.
 */
#include "core_engine/gui/widgets/string_list_color.h"

#include <cstddef>
#include <string>

#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "String List Color";

}  // namespace

StringListColor::StringListColor() {
  items.clear();
  set_word_wrap(false);
  config_widget("StringListColor");
  set_skin_item("stringlistcolor");
  // Zero means no limit: add_item drops entries only for a positive maximum.
  set_max_item_count(0);
  mark_children_as_parts();
}

bool StringListColor::check_index(int32_t index) const {
  if (index >= 0 && index < get_item_count()) return true;
  log_message("Invalid item index: " + std::to_string(index), kModule, Logger::ERROR_MINOR,
              __FILE__, __LINE__);
  return false;
}

void StringListColor::items_changed() {
  queue_redraw();
  notify_update();
}

int32_t StringListColor::add_item(const std::string& text, const RGBA_Color& color,
                                  const RGBA_Color& shadow_color) {
  items.emplace_back(text, color, shadow_color);
  // One addition drops at most one entry: the oldest.
  if (max_item_count > 0 && items.size() > static_cast<size_t>(max_item_count)) {
    // Dropping the front entry moves the others down by one, so indices a caller kept earlier now
    // name the next entry. With a maximum of 3 and three entries, the fourth addition returns 2
    // again.
    items.erase(items.begin());
  }
  items_changed();
  return get_item_count() - 1;
}

int32_t StringListColor::add_item(const std::string& text, const RGBA_Color& color) {
  return add_item(text, color, default_shadow_color);
}

int32_t StringListColor::add_item(const std::string& text) {
  return add_item(text, default_color, default_shadow_color);
}

void StringListColor::remove_item(int32_t index) {
  if (!check_index(index)) return;
  items.erase(items.begin() + index);
  items_changed();
}

void StringListColor::set_item_wrap(int32_t index, bool wrap) {
  if (!check_index(index)) return;
  Item& item = items[static_cast<size_t>(index)];
  item.wrap = wrap;
  // Counted again for its new mode.
  item.wrap_width = 0;
  queue_redraw();
}

void StringListColor::set_item_tooltip(int32_t index, const DynamicDataStruct& record) {
  if (!check_index(index)) return;
  items[static_cast<size_t>(index)].data = record;
}

std::string StringListColor::get_item_text(int32_t index) const {
  if (!check_index(index)) return std::string();
  return items[static_cast<size_t>(index)].text;
}

void StringListColor::clear_all() {
  items.clear();
  items_changed();
}
