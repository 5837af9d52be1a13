#pragma once

#include <cstddef>

#include <lua.hpp>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/window.h"

// Windows for scripts. Main thread only.

// The title-bar buttons and the title label live inside the window: they are
// watched in L as they are handed out, so their values end with it.
Button* get_close_button(Window* self, lua_State* L);
Button* get_max_med_button(Window* self, lua_State* L);
Button* get_min_button(Window* self, lua_State* L);
Button* get_transparent_button(Window* self, lua_State* L);
Button* get_expand_window_button(Window* self, lua_State* L);
Label* get_title_label(Window* self, lua_State* L);

// nil sets the empty title.
void set_title(Window* self, const char* text);
// The window reads the item only; nil changes nothing.
void set_config_item(Window* self, const ConfigItem* item);
// Records a copy of the text as the window's icon (the first time, for a
// window with built-in images) and answers the text. The copy lives as
// long as the window; a text whose XPM header announces more lines than it
// has is kept as an icon without an image, so no reader runs past it.
const char* set_icon(Window* self, const char* text);
// How many windows hold a script's icon copy (for tests).
size_t window_icon_copies();
