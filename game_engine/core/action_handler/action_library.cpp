/*
 * Adds native actions to a handler and, on destruction, takes back the recorded names, so the
 * handler drops those definitions before the provider pointer they carry goes stale.
 */
#include "game_engine/core/action_handler/action_library.h"

#include "game_engine/core/action_handler/action_handler.h"

ActionLibrary::ActionLibrary(ActionHandler& handler) : library(""), handler(handler) {}

ActionLibrary::~ActionLibrary() {
  for (const std::string& name : registered) handler.remove_action(name.c_str());
}

void ActionLibrary::register_action(const char* name, int16_t interval, int16_t duration,
                                    int32_t state_category, int32_t state_priority) {
  handler.add_action(name, "", interval, duration, state_category, state_priority, 0,
                     ActionInfo::kNativeKind, this);
  if (handler.is_action_in_list(name)) registered.emplace_back(name ? name : "");
}

// The name stays in `registered`, so the destructor asks for its removal again.
void ActionLibrary::remove_action(const char* name) {
  handler.remove_action(name);
}
