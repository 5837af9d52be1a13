#pragma once

#include <lua.hpp>

#include "core_engine/gui/widgets/combo_box.h"
#include "core_engine/gui/widgets/text.h"

// The combo box's own text field, watched like every widget a script gets:
// it goes with its combo box, and its value is emptied then.
Text* get_text(ComboBox* self, lua_State* L);
