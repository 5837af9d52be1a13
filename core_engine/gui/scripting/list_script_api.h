#pragma once

#include <cstdint>

#include <lua.hpp>

#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/string_list.h"

// String list members that scripts reach beside the list's own.
int32_t get_row_count(StringList* self);
// The range of the list's own scroll bar; its boxes are emptied with the list.
Range* get_vrange(StringList* self, lua_State* L);
