#include "core_engine/gui/widgets/widget_group.h"

#include <atomic>
#include <vector>

#include "core_engine/gui/widgets/widget.h"

namespace {

std::atomic<WidgetGroup::ScriptDestroyHook> script_destroy_hook{nullptr};

}  // namespace

WidgetGroup::WidgetGroup() : members(kInitialBuckets) {}

WidgetGroup::~WidgetGroup() {
  if (script_watched) {
    script_watched = false;
    if (ScriptDestroyHook hook = script_destroy_hook.load()) hook(this);
  }
  for (auto& entry : destroy_connections) entry.second.disconnect();
}

void WidgetGroup::add_widget(Widget* widget) {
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
  // A setter may change the membership; the set as it stood is walked.
  const std::vector<Widget*> current(members.begin(), members.end());
  for (Widget* member : current) {
    if (member != widget && members.count(member) != 0) set_widget_active(member, false);
  }
  if (widget == nullptr) return;
  if (member_count > 1) {
    set_widget_active(widget, true);
  } else {
    set_widget_active(widget, !is_widget_active(widget));
  }
}

void WidgetGroup::set_script_destroy_hook(ScriptDestroyHook hook) {
  script_destroy_hook.store(hook);
}
