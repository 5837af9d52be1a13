#include "core_engine/application_system/lua/application_entity.h"

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

ApplicationEntity::ApplicationEntity() = default;

ApplicationEntity::~ApplicationEntity() = default;

void ApplicationEntity::init_lua_state() {
  LuaEntity::init_lua_state();
  if (lua_State* L = get_current_state()) ScriptManager::register_lua_functions(L);
}

std::unique_ptr<LuaSignalHandler> ApplicationEntity::new_signal_handler() {
  return std::make_unique<LuaSignalHandlerAppEntity>();
}
