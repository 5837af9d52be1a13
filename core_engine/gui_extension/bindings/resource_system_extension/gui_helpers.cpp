#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"

void register_gui_helpers(lua_State*) {}
