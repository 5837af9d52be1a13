/*
 * Gives scripts access to the tooltip registry of the current input dispatcher, which is looked up
 * again on each call. Signals handed out are watched in the calling Lua state, and a process-wide
 * set remembers which ones already carry a destroy callback. When a signal dies, that callback
 * clears both records.
 */
#include "core_engine/gui/scripting/tooltip_script_api.h"

#include <set>

#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

const char* const kModule = "GUI Tooltips";

TooltipRegistry* registry(const char* function) {
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    return &dispatcher->get_tooltip_registry();
  }
  log_message(std::string(function) + ": no input dispatcher\n", kModule, Logger::ERROR_MINOR,
              __FILE__, __LINE__);
  return nullptr;
}

// The signals scripts hold, each followed once to its destruction.
std::set<const void*>& followed() {
  static std::set<const void*> signals;
  return signals;
}

// Erasing the address first matters: a later signal may get the same address, and a stale entry
// would stop get_tooltip_signal from following it.
void* signal_destroyed(void* signal) {
  followed().erase(signal);
  script_object_destroyed(signal);
  return nullptr;
}

}  // namespace

void register_tooltip_widget(Widget* widget, const std::string& name) {
  if (widget == nullptr) {
    log_message("register_tooltip_widget: no widget for \"" + name + "\"\n", kModule,
                Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  if (TooltipRegistry* r = registry("register_tooltip_widget")) r->register_widget(widget, name);
}

void unregister_tooltip_widget(const std::string& name) {
  if (TooltipRegistry* r = registry("unregister_tooltip_widget")) r->unregister_widget(name);
}

TooltipSignal* get_tooltip_signal(const std::string& name, lua_State* L) {
  TooltipRegistry* r = registry("get_tooltip_signal");
  if (r == nullptr) return nullptr;
  TooltipSignal* signal = &r->get_signal(name);
  // Runs on each call, since a second Lua state may ask for a signal that is already followed.
  script_watch_object(L, signal, "TooltipSignal");
  // insert reports true only for a new address, so repeated requests for one name do not pile up
  // callbacks on its signal.
  if (followed().insert(signal).second) {
    signal->add_destroy_notify_callback(signal, &signal_destroyed);
  }
  return signal;
}
