/*
 * Keeps two separate maps, names to widgets and widgets to signals. Dropping a name leaves the
 * widget's signal in place, while forget removes both.
 */
#include "core_engine/gui/widgets/tooltip_registry.h"

TooltipRegistry::TooltipRegistry() {
  names.max_load_factor(1.0f);
}

void TooltipRegistry::register_widget(Widget* widget, const std::string& name) {
  names[name] = widget;
}

bool TooltipRegistry::unregister_widget(const std::string& name) {
  return names.erase(name) != 0;
}

TooltipSignal& TooltipRegistry::get_signal(const std::string& name) {
  auto found = names.try_emplace(name, nullptr).first;
  return get_signal(found->second);
}

// The reference stays valid while signals for other widgets are added, since std::map does not
// move its entries.
TooltipSignal& TooltipRegistry::get_signal(Widget* widget) {
  return signals[widget];
}

Widget* TooltipRegistry::find(const std::string& name) const {
  auto found = names.find(name);
  return found != names.end() ? found->second : nullptr;
}

void TooltipRegistry::forget(Widget* widget) {
  for (auto it = names.begin(); it != names.end();) {
    it = it->second == widget ? names.erase(it) : std::next(it);
  }
  signals.erase(widget);
}

void TooltipRegistry::clear() {
  names.clear();
  signals.clear();
}
