#pragma once

#include <lua.hpp>

class FontManager;

// The font manager for scripts, null before it is created. Watched: when it
// is destroyed, the boxes scripts keep of it are emptied (the hook that
// tells the script layer is installed on first use).
FontManager* font_manager_singleton(lua_State* L);
