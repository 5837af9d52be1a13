/*
 * Keeps events in a queue per name, filled by register_event and walked by run_events. Queues hold
 * counted references and stay in the map when emptied.
 */
#include "game_engine/fx_system/interfaces/effect_event_table.h"

#include <algorithm>
#include <vector>

namespace Effect {

void EffectEventTable::register_event(const CSPEffectEvent& event) {
  if (!event) return;
  // operator[] inserts a null pointer for a new name, which the next line fills; adopt takes over
  // the count of 1 that the new queue starts with.
  CountedPtr<EffectEventQueue>& queue = queues[event->get_name()];
  if (!queue) queue = CountedPtr<EffectEventQueue>::adopt(new EffectEventQueue(event->get_name()));
  queue->events.push_back(event);
}

void EffectEventTable::remove_event(const EffectEvent* event) {
  if (!event) return;
  auto found = queues.find(event->get_name());
  if (found == queues.end()) return;
  auto& events = found->second->events;
  auto at = std::find_if(events.begin(), events.end(),
                         [event](const CSPEffectEvent& e) { return e.get() == event; });
  // May release the last reference, so the caller's pointer can be dangling afterwards.
  if (at != events.end()) events.erase(at);
}

EffectEventQueue* EffectEventTable::get_queue(const std::string& event_name) const {
  auto found = queues.find(event_name);
  return found == queues.end() ? nullptr : found->second.get();
}

void EffectEventTable::run_events(const std::string& event_name) {
  EffectEventQueue* queue = get_queue(event_name);
  if (!queue) return;
  // A copy, so events that unregister while running leave the walk whole.
  const std::vector<CSPEffectEvent> events(queue->events.begin(), queue->events.end());
  // With A, B and C queued, B still runs if A removes it, but not if A disables it, because the
  // flag is read at each turn. Events added meanwhile wait for the next call.
  for (const CSPEffectEvent& event : events) {
    if (event->is_enabled()) event->run();
  }
}

}  // namespace Effect
