#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class Widget;

// (record, show) → bool: shown, true when the widget took the record; hidden,
// true when it may be hidden.
using TooltipSignal = sigc::signal<bool(DynamicDataStruct*, bool)>::accumulated<OrAccumulator>;

// The tooltip widgets by name, and each one's tooltip signal. The input
// dispatcher owns the one registry.
class TooltipRegistry {
 public:
  TooltipRegistry();

  // The name maps to the widget, replacing an earlier mapping.
  void register_widget(Widget* widget, const std::string& name);
  // False when the name was not present.
  bool unregister_widget(const std::string& name);
  // The signal of the widget under the name; an unknown name is entered
  // without a widget, so every such name shares the absent widget's signal.
  TooltipSignal& get_signal(const std::string& name);
  // Made empty on first request.
  TooltipSignal& get_signal(Widget* widget);
  // Null for a name not registered.
  Widget* find(const std::string& name) const;
  // Every name of the widget and its signal dropped (a widget that dies).
  void forget(Widget* widget);
  void clear();
  bool has_signal(Widget* widget) const { return signals.count(widget) != 0; }

 private:
  std::unordered_map<std::string, Widget*> names;
  std::map<Widget*, TooltipSignal> signals;
};
