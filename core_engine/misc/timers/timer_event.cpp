/*
 * Builds millisecond events, linked to a CentralTimer but not yet started, and runs the hook for
 * firings whose signal has no slots.
 */
#include "core_engine/misc/timers/timer_event.h"

#include "core_engine/misc/timers/central_timer.h"

TimerEvent::TimerEvent(const char* name, uint32_t wait_time, uint32_t retrigger_interval,
                       uint32_t count)
    : TimerEventBase(TIME_EVENT, CentralTimer::get_instance(nullptr), wait_time, retrigger_interval,
                     count) {
  set_name(name);
}

TimerEvent::TimerEvent(const char* timer_name, const char* name, uint32_t wait_time,
                       uint32_t retrigger_interval, uint32_t count)
    : TimerEventBase(TIME_EVENT, CentralTimer::get_instance(timer_name), wait_time,
                     retrigger_interval, count) {
  set_name(name);
}

void TimerEvent::on_time_reached() {
  // Without a hook such a firing does nothing. The hook may destroy this event, so touch no member
  // after it.
  if (hook_) hook_(hook_owner_);
}
