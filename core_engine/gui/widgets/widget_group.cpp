/*
 * Tracks a set of distinct widgets and switches their active state through two virtual methods
 * that a concrete group overrides. Joining connects to the widget's destroyed signal, which leads
 * back to the removal method, so set, count and connection map change together.
 */
#include "core_engine/gui/widgets/widget_group.h"

#include <atomic>
#include <vector>

#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

namespace {

std::atomic<WidgetGroup::ScriptDestroyHook> script_destroy_hook{nullptr};

}  // namespace

WidgetGroup::WidgetGroup() : members(kInitialBuckets) {}

WidgetGroup::~WidgetGroup() {
  if (script_watched) {
    script_watched = false;
    if (ScriptDestroyHook hook = script_destroy_hook.load()) hook(this);
  }
  // The connected lambdas capture this group, so a widget that outlives it must no longer reach
  // them.
  for (auto& entry : destroy_connections) entry.second.disconnect();
}

void WidgetGroup::add_widget(Widget* widget) {
  // A duplicate stops here; going on would count it twice and overwrite the connection already
  // stored for it.
  if (widget == nullptr || !members.insert(widget).second) return;
  ++member_count;
  destroy_connections[widget] =
      widget->destroyed.connect([this](Widget* gone) { remove_widget(gone); });
}

void WidgetGroup::remove_widget(Widget* widget) {
  if (members.erase(widget) == 0) return;
  --member_count;
  auto found = destroy_connections.find(widget);
  if (found != destroy_connections.end()) {
    found->second.disconnect();
    destroy_connections.erase(found);
  }
}

Widget* WidgetGroup::get_selected_widget() {
  for (Widget* member : members) {
    if (is_widget_active(member)) return member;
  }
  return nullptr;
}

void WidgetGroup::change_active_widget(Widget* widget) {
  // A setter may run a handler that deletes members, or the last holder of
  // the group: the group is held, the set as it stood is walked and a
  // member that went is passed over.
  const CountedPtr<WidgetGroup> hold(this);
  const Widget::AliveToken alive = widget != nullptr ? widget->alive_token() : Widget::AliveToken();
  std::vector<Widget::HeldWidget> current;
  current.reserve(members.size());
  for (Widget* member : members) current.push_back({member, member->alive_token()});
  for (const Widget::HeldWidget& held : current) {
    // The token rules out a destroyed widget, even if a new one now has its address; the lookup
    // rules out one that lives on but has left the group.
    if (held.alive && held.widget != widget && members.count(held.widget) != 0) {
      set_widget_active(held.widget, false);
    }
  }
  if (widget == nullptr || !alive) return;
  // The count is read after the handlers have run. In a group of three, choosing the active member
  // again keeps it active; a lone member goes on, then off.
  if (member_count > 1) {
    set_widget_active(widget, true);
  } else {
    set_widget_active(widget, !is_widget_active(widget));
  }
}

void WidgetGroup::set_script_destroy_hook(ScriptDestroyHook hook) {
  script_destroy_hook.store(hook);
}
