#pragma once

#include <cstdint>

#include <lua.hpp>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/string_list_color.h"
#include "core_engine/gui/widgets/wrap_label.h"

// Wrapping label members that scripts reach beside the label's own.
// The item is copied: the widget may keep what it was given.
void set_config_item(WrapLabel* self, const ConfigItem& item);
// The id of the label's font.
int32_t get_font(WrapLabel* self);
// The range of the label's own scroll bar; its boxes are emptied with the
// label.
Range* get_vrange(WrapLabel* self, lua_State* L);
int32_t get_row_count(StringListColor* self);
