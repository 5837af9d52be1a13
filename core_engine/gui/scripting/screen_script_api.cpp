#include "core_engine/gui/scripting/screen_script_api.h"

#include "core_engine/misc/lua/script_ownership.h"

StyleBox* get_style(Screen* self, lua_State* L) {
  // Scripts may change the style in place, as the screen's own getter
  // does not allow.
  auto& style = const_cast<StyleBox&>(self->get_style());
  return &script_tied(L, self, style, "StyleBox");
}
