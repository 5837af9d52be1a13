/*
 * Hands the font manager to scripts and has its destruction passed on to script_object_destroyed.
 */
#include "core_engine/gui/scripting/font_manager_script_api.h"

#include <mutex>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

void font_manager_destroyed(FontManager* manager) {
  script_object_destroyed(manager);
}

}  // namespace

FontManager* font_manager_singleton(lua_State* L) {
  static std::once_flag installed;
  // The hook is installed once per process, before the lookup, so it is in place even if the first
  // call finds no manager.
  std::call_once(installed, [] { FontManager::set_destroy_hook(&font_manager_destroyed); });
  FontManager* manager = FontManager::get_singleton_instance();
  script_watch_object(L, manager, "FontManager");
  return manager;
}
