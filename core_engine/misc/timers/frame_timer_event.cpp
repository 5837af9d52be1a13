/*
 * Builds events that count frames, linked to the default or a named CentralTimer but idle until
 * start() is called.
 */
#include "core_engine/misc/timers/frame_timer_event.h"

#include "core_engine/misc/timers/central_timer.h"

FrameTimerEvent::FrameTimerEvent(const char* name, uint32_t wait_time, uint32_t retrigger_interval,
                                 uint32_t count)
    : TimerEventBase(FRAME_EVENT, CentralTimer::get_instance(nullptr), wait_time,
                     retrigger_interval, count) {
  // The base class drops the name, so null is fine and get_name() does not change.
  set_name(name);
}

FrameTimerEvent::FrameTimerEvent(const char* timer_name, const char* name, uint32_t wait_time,
                                 uint32_t retrigger_interval, uint32_t count)
    : TimerEventBase(FRAME_EVENT, CentralTimer::get_instance(timer_name), wait_time,
                     retrigger_interval, count) {
  set_name(name);
}
