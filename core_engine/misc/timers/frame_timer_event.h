#pragma once

#include <cstdint>

#include "core_engine/misc/timers/timer_event_base.h"

// A timer event counted in frames (its timer's frame_number). The retrigger
// count does not apply: with an interval it fires until stopped.
class FrameTimerEvent : public TimerEventBase {
 public:
  explicit FrameTimerEvent(const char* name = nullptr, uint32_t wait_time = 0,
                           uint32_t retrigger_interval = 0, uint32_t count = 0);
  // Script form: runs on the named timer (the default one when unknown).
  FrameTimerEvent(const char* timer_name, const char* name, uint32_t wait_time = 0,
                  uint32_t retrigger_interval = 0, uint32_t count = 0);
};
