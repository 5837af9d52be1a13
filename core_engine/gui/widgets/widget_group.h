#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/managed_object.h"

class Widget;

// A counted set of widgets of which one is the active member, as in a radio
// group. How a member shows its state is left to the concrete group. Members
// are not owned; one that is destroyed leaves the group by itself.
class WidgetGroup : public IManagedObject {
 public:
  WidgetGroup();
  WidgetGroup(const WidgetGroup&) = delete;
  WidgetGroup& operator=(const WidgetGroup&) = delete;
  ~WidgetGroup() override;

  // Whether the member shows itself as the active one. A plain group has
  // no notion of it: no member is active and updates change nothing.
  virtual bool is_widget_active(Widget* widget) { return false; }
  virtual void set_widget_active(Widget* widget, bool active) {}

  void add_widget(Widget* widget);
  void remove_widget(Widget* widget);
  int32_t get_widget_count() const { return member_count; }
  // The first active member in the set's order, or null.
  Widget* get_selected_widget();
  // Every other member inactive; `widget` active, or flipped when the group
  // has one member or none. `widget` need not be a member.
  void change_active_widget(Widget* widget);

  // The GUI links no Lua: the script layer installs one process-wide hook
  // (main thread) that a marked group's destructor calls first, so that
  // script values of it are emptied before it goes.
  using ScriptDestroyHook = void (*)(WidgetGroup* group);
  static void set_script_destroy_hook(ScriptDestroyHook hook);
  void set_script_watched(bool on) { script_watched = on; }

 private:
  static constexpr size_t kInitialBuckets = 25;

  std::unordered_set<Widget*> members;
  int32_t member_count = 0;
  // Each member's `destroyed` connection, dropped when it leaves.
  std::unordered_map<Widget*, sigc::connection> destroy_connections;
  bool script_watched = false;
};
