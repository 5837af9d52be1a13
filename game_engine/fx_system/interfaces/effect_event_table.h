#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "game_engine/fx_system/interfaces/effect_event.h"

namespace Effect {

// The events queued under one name.
class EffectEventQueue : public IManagedObject {
 public:
  explicit EffectEventQueue(std::string queue_name) : name(std::move(queue_name)) {}

  std::string name;
  std::deque<CSPEffectEvent> events;
};

// Named queues of events that a reference point's owner runs (trails put
// their show and end events here). Plain count; main thread only.
class EffectEventTable : public IManagedObject {
 public:
  // Appends the event to the queue of its name, creating the queue; null
  // is ignored.
  void register_event(const CSPEffectEvent& event);
  // Erases the first occurrence of the event from the queue of its name;
  // nothing when the name or the event is not there.
  void remove_event(const EffectEvent* event);
  // Null for a name without queue.
  EffectEventQueue* get_queue(const std::string& event_name) const;
  // Runs the enabled events queued under the name, in order; an event may
  // remove itself while it runs.
  void run_events(const std::string& event_name);

  std::map<std::string, CountedPtr<EffectEventQueue>> queues;
};

using CSPEffectEventTable = CountedPtr<EffectEventTable>;

}  // namespace Effect
