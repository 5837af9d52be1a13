#pragma once

#include <lua.hpp>

#include "core_engine/gui/widgets/screen.h"

// Scripts name the screen type of set_screen as the GUI namespace's.
namespace GUI {
using Screen = ::Screen;
}  // namespace GUI

// Registers the application entity package in L: ApplicationEntity with
// its screen and description, and LuaAppEntity. Returns 1.
int tolua_application_entity_open(lua_State* tolua_S);
