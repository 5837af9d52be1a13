/*
 * Looks up the current text manager, hands the pointer, null included, to the script watch as a
 * "TextManager", and returns it.
 */
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager_script_api.h"

#include "core_engine/misc/scripting/script_object_watch.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"

TextManager* get_text_manager_instance(lua_State* L) {
  TextManager* manager = TextManager::get_singleton_instance();
  script_watch_object(L, manager, "TextManager");
  return manager;
}
