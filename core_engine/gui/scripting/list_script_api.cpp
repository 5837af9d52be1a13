#include "core_engine/gui/scripting/list_script_api.h"

#include "core_engine/misc/lua/script_ownership.h"

int32_t get_row_count(StringList* self) {
  return self->get_item_count();
}

Range* get_vrange(StringList* self, lua_State* L) {
  Range* range = self->get_scroll_bar().get_range();
  if (range == nullptr) return nullptr;
  return &script_tied(L, self, *range, "Range");
}
