/*
 * Lets scripts hold parts that may end early: the parts' destruction hook goes in once, before the
 * first part is watched.
 */
#include "game_engine/objects/bindings/game_object_script_api.h"

#include <mutex>

void script_watch_part(lua_State* L, ScriptWatchedPart* part, const void* object,
                       const char* type) {
  static std::once_flag installed;
  std::call_once(installed,
                 [] { ScriptWatchedPart::set_script_destroy_hook(&script_object_destroyed); });
  part->set_script_watched(object);
  script_watch_object(L, object, type);
}
