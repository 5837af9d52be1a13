#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/misc/timers/timer_event.h"

// A counter that steps from `from` towards `to` on a timer, reporting each
// value, and destroys itself when it has passed its limit. Create it with
// new; it frees itself (or its timer frees it), and may also be deleted
// early, which still emits `finished`.
class ProgressEvent : public sigc::trackable {
 public:
  // Runs on the named timer (the default one when unknown).
  ProgressEvent(const char* timer_name, int32_t from, int32_t to, int32_t step, int32_t interval);
  ProgressEvent(const std::string& timer_name, int32_t from, int32_t to, int32_t step,
                int32_t interval);
  ProgressEvent(int32_t from, int32_t to, int32_t step, int32_t interval);
  virtual ~ProgressEvent();
  ProgressEvent(const ProgressEvent&) = delete;
  ProgressEvent& operator=(const ProgressEvent&) = delete;

  int32_t get_current() const { return current; }

  // Declared under the signal types that scripts connect to.
  sigc::signal0<void> started;
  sigc::signal1<void, int> event;
  sigc::signal0<void> finished;

 private:
  void init(const char* timer_name, int32_t interval);
  void on_step();

  TimerEvent timer_event;
  int32_t from;
  int32_t to;
  int32_t current;
  int32_t step;
  // Set while on_step runs, cleared by the destructor: a listener may
  // delete the counter from inside a signal.
  bool* alive_ = nullptr;
  // Set once `finished` has been emitted at the normal end.
  bool finishing_ = false;
};
