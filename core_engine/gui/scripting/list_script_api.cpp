/*
 * Gives scripts a string list's row count, row text and scroll range, checking the row and tying
 * the range to the list.
 */
#include "core_engine/gui/scripting/list_script_api.h"

#include <string>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/script_ownership.h"

int32_t get_row_count(StringList* self) {
  return self->get_item_count();
}

Range* get_vrange(StringList* self, lua_State* L) {
  Range* range = self->get_scroll_bar().get_range();
  if (range == nullptr) return nullptr;
  return &script_tied(L, self, *range, "Range");
}

std::string get_item_text(StringList* self, uint32_t row) {
  // A row above INT32_MAX turns negative, so 4294967295 becomes -1 and is refused and logged as
  // such.
  const auto index = static_cast<int32_t>(row);
  if (index < 0 || index >= self->get_item_count()) {
    log_message("Invalid item index: " + std::to_string(index), "String List", Logger::ERROR_MINOR,
                __FILE__, __LINE__);
    return {};
  }
  return self->get_item_text(index);
}
