/*
 * Adapts wrapping label and string list calls for scripts: the font is reduced to its id, and the
 * scroll range is tied to its label before it is returned.
 */
#include "core_engine/gui/scripting/late_label_script_api.h"

#include "core_engine/misc/lua/script_ownership.h"

void set_config_item(WrapLabel* self, const ConfigItem& item) {
  ConfigItem copy = item;
  self->set_config_item(&copy);
}

int32_t get_font(WrapLabel* self) {
  return static_cast<int32_t>(self->get_font().id);
}

Range* get_vrange(WrapLabel* self, lua_State* L) {
  Range* range = self->get_vrange();
  if (range == nullptr) return nullptr;
  return &script_tied(L, self, *range, "Range");
}

int32_t get_row_count(StringListColor* self) {
  return self->get_item_count();
}
