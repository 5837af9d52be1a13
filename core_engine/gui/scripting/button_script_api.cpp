#include "core_engine/gui/scripting/button_script_api.h"

#include "core_engine/misc/lua/script_ownership.h"

Config* button_config(lua_State* L) {
  // The engine asks a button for it; any fresh button answers the same.
  const Button button;
  return script_new(L, new Config(button.get_config()));
}

void set_config_item(Button* self, const ConfigItem* item) {
  self->set_config_item(const_cast<ConfigItem*>(item));
}
