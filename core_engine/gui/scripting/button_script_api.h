#pragma once

#include <lua.hpp>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/config.h"
#include "core_engine/gui/widgets/config_item.h"

// Button members with steps of their own, for the GUI package.

// The configurable items of every button, a new copy for the script.
Config* button_config(lua_State* L);
// Scripts hand the item as const; the button only reads it. Nil is ignored.
void set_config_item(Button* self, const ConfigItem* item);
