#pragma once

#include <lua.hpp>

#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/style_box.h"

// The screen's own style box, changed in place by scripts (no redraw is
// queued); the value is emptied when the screen goes.
StyleBox* get_style(Screen* self, lua_State* L);
