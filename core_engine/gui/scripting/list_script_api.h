#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/string_list.h"

// String list members that scripts reach beside the list's own.
int32_t get_row_count(StringList* self);
// The row's text; an invalid row logs, as the list's other row members do,
// and gives "".
std::string get_item_text(StringList* self, uint32_t row);
// The range of the list's own scroll bar; its boxes are emptied with the list.
Range* get_vrange(StringList* self, lua_State* L);
