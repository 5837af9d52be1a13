#pragma once

#include <cstdint>

#include <lua.hpp>

#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/widget.h"

// Box packing for scripts: the engine's packing, then Widget's ownership
// rule for the child it took. A refused child (nil, the box itself, an
// ancestor) changes nothing.
void pack_expand(Box* self, Widget* child, int32_t position, lua_State* L);
void pack_shrink(Box* self, Widget* child, int32_t position, lua_State* L);
// Through the box's virtual packing.
void pack_default(Box* self, Widget* child, int32_t position, lua_State* L);
