/*
 * Reports the end of a marked part to the scripting layer: its destructor hands the marked pointer
 * to one hook shared by all parts.
 */
#include "game_engine/objects/definitions/script_watched_part.h"

#include <atomic>

namespace {

std::atomic<ScriptWatchedPart::ScriptDestroyHook> script_destroy_hook{nullptr};

}  // namespace

void ScriptWatchedPart::set_script_destroy_hook(ScriptDestroyHook hook) {
  script_destroy_hook.store(hook);
}

ScriptWatchedPart::~ScriptWatchedPart() {
  if (watched_as == nullptr) return;
  // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
  // hook.
  if (ScriptDestroyHook hook = script_destroy_hook.load()) hook(watched_as);
}
