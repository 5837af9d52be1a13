#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/misc/timers/tev_accumulator.h"

class CentralTimer;
struct TimerBucket;

// The unit that CentralTimer schedules: fires `event` (or its hook when the
// signal has no slots) each time it becomes due. The firing is guarded: an
// event may stop, restart or destroy itself from inside its own signal.
class TimerEventBase {
 public:
  enum Kind : uint32_t { FRAME_EVENT = 0, TIME_EVENT = 1 };

  virtual void start();
  virtual void stop();

 protected:
  // Called instead of the signal when it has no slots.
  virtual void on_time_reached() {}

 public:
  virtual ~TimerEventBase();
  TimerEventBase(const TimerEventBase&) = delete;
  TimerEventBase& operator=(const TimerEventBase&) = delete;

  void restart();
  bool is_started() const { return started; }
  uint32_t get_kind() const { return kind; }

  void set_wait_time(uint32_t new_wait);
  uint32_t get_wait_time() const { return wait; }
  void set_retrigger_interval(uint32_t new_interval);
  uint32_t get_retrigger_interval() const { return interval; }
  void set_retrigger_count(uint32_t count) { retrigger_count = count; }
  uint32_t get_retrigger_count() const { return retrigger_count; }
  uint32_t get_execute_count() const { return execute_count; }
  // Does not move a queued event; takes effect at its next reschedule.
  void set_trigger_time(uint64_t value) { trigger = value; }
  uint64_t get_trigger_time() const { return trigger; }
  // Time (or frames) left until the firing while started, else 0.
  int32_t get_current_time() const;
  void set_forced_events(bool on) { forced = on; }
  bool get_forced_events() const { return forced; }

  // Names are not kept: every event reads "unnamed_timer".
  void set_name(const char* new_name);
  const char* get_name() const;

  // One firing: emits `event`, or runs the hook when it has no slots.
  void time_reach_event();

  // Moves the event to another timer (a name resolves through
  // CentralTimer::get_instance); a started event is started again there.
  void set_central_timer(const char* timer_name);
  void set_central_timer(CentralTimer* timer);
  CentralTimer* get_central_timer() const { return central_timer; }

  // Outside the signal: disconnects every slot. Inside it: ends this firing
  // and leaves the slots connected.
  void clear_event_slots();

  // Told first whenever an event is destroyed (scripts empty their handles
  // of it there). Process-wide; null for none.
  using DestroyHook = void (*)(TimerEventBase* event);
  static void set_destroy_hook(DestroyHook hook);

  sigc::signal0<void, tev_accumulator> event;

 protected:
  TimerEventBase(Kind event_kind, CentralTimer* timer, uint32_t wait_time,
                 uint32_t retrigger_interval, uint32_t count);

  uint32_t kind;
  uint32_t wait = 0;
  uint32_t interval = 0;
  uint32_t retrigger_count = 0;
  uint32_t execute_count = 0;
  uint64_t trigger = 0;
  bool started = false;
  bool forced = false;

 private:
  friend class CentralTimer;
  friend class TimerQueue;

  bool is_firing() const { return in_signal && *in_signal; }
  void link(CentralTimer* timer);
  void unlink();
  void reschedule();

  TimerBucket* bucket = nullptr;
  uint32_t position = 0;
  // The running firing's "alive" flag, set only while firing.
  bool* in_signal = nullptr;
  uint32_t cycle_stamp = 0;
  CentralTimer* central_timer = nullptr;
  // Every event linked to a timer sits in that timer's list, so the timer
  // can cut all links when it dies, queued or not.
  TimerEventBase* link_prev = nullptr;
  TimerEventBase* link_next = nullptr;
};
