#include "core_engine/misc/timers/timer_event_base.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"

namespace {

// Moves `value` by new − old without wrapping below 0: an event whose
// trigger would fall before the clock's start is simply due at once.
uint64_t shifted(uint64_t value, uint32_t old_amount, uint32_t new_amount) {
  if (new_amount >= old_amount) return value + (new_amount - old_amount);
  uint64_t down = old_amount - new_amount;
  return value > down ? value - down : 0;
}

std::atomic<TimerEventBase::DestroyHook> destroy_hook{nullptr};

}  // namespace

void TimerEventBase::set_destroy_hook(DestroyHook hook) {
  destroy_hook = hook;
}

TimerEventBase::TimerEventBase(Kind event_kind, CentralTimer* timer, uint32_t wait_time,
                               uint32_t retrigger_interval, uint32_t count)
    : kind(event_kind),
      wait(wait_time),
      interval(retrigger_interval),
      retrigger_count(count),
      trigger(static_cast<uint64_t>(wait_time) + retrigger_interval) {
  link(timer);
}

TimerEventBase::~TimerEventBase() {
  if (DestroyHook hook = destroy_hook.load()) hook(this);
  if (is_firing()) {
    // Tell the running firing that the object is gone.
    *in_signal = false;
    if (started) {
      log_message(std::string("Timer event ") + get_name() +
                      " deleted from event signal! Trying to recover...\n",
                  "TimerEventBase", Logger::ERROR_SEVERE, __FILE__, __LINE__);
    }
  }
  if (central_timer) {
    central_timer->remove_event(this);
    unlink();
  }
  // Disconnect explicitly: a signal destroyed while it is being emitted
  // would otherwise keep its connection records forever, and the slots
  // still to come in this firing must not run for a dead event.
  event.clear();
}

void TimerEventBase::link(CentralTimer* timer) {
  central_timer = timer;
  if (!timer) return;
  MutexLock hold(timer->link_mutex_);
  link_prev = nullptr;
  link_next = timer->linked_events_;
  if (link_next) link_next->link_prev = this;
  timer->linked_events_ = this;
}

void TimerEventBase::unlink() {
  if (!central_timer) return;
  MutexLock hold(central_timer->link_mutex_);
  if (link_prev) {
    link_prev->link_next = link_next;
  } else {
    central_timer->linked_events_ = link_next;
  }
  if (link_next) link_next->link_prev = link_prev;
  link_prev = link_next = nullptr;
  central_timer = nullptr;
}

void TimerEventBase::start() {
  // An event whose timer is gone (or that never had one) cannot run.
  if (central_timer) central_timer->add_event(this);
}

void TimerEventBase::stop() {
  if (central_timer) central_timer->remove_event(this);
}

void TimerEventBase::restart() {
  stop();
  start();
}

void TimerEventBase::reschedule() {
  if (started && central_timer) central_timer->move_event(this);
}

void TimerEventBase::set_wait_time(uint32_t new_wait) {
  uint64_t old_trigger = trigger;
  trigger = shifted(trigger, wait, new_wait);
  wait = new_wait;
  if (trigger != old_trigger) reschedule();
}

void TimerEventBase::set_retrigger_interval(uint32_t new_interval) {
  uint64_t old_trigger = trigger;
  trigger = shifted(trigger, interval, new_interval);
  interval = new_interval;
  if (trigger != old_trigger) reschedule();
}

int32_t TimerEventBase::get_current_time() const {
  if (!started || !central_timer) return 0;
  uint64_t now = kind == TIME_EVENT ? central_timer->current_time : central_timer->frame_number;
  return static_cast<int32_t>(static_cast<int64_t>(trigger - now));
}

void TimerEventBase::set_name(const char*) {}

const char* TimerEventBase::get_name() const {
  return "unnamed_timer";
}

void TimerEventBase::time_reach_event() {
  if (is_firing()) {
    std::printf("%s: timer events are NOT reentrant. this is a bug!\n", get_name());
    return;
  }
  bool alive = true;
  in_signal = &alive;
  // Clears the marker on every way out, unless the event died meanwhile.
  struct Guard {
    TimerEventBase* self;
    bool& alive;
    ~Guard() {
      if (alive) self->in_signal = nullptr;
    }
  } guard{this, alive};
  if (event.empty()) {
    on_time_reached();
  } else {
    event.emit();
  }
}

void TimerEventBase::set_central_timer(const char* timer_name) {
  set_central_timer(CentralTimer::get_instance(timer_name));
}

void TimerEventBase::set_central_timer(CentralTimer* timer) {
  if (timer == central_timer) return;
  bool was_started = started;
  if (was_started) stop();
  unlink();
  link(timer);
  if (was_started) start();
}

void TimerEventBase::clear_event_slots() {
  if (is_firing()) throw TimerEventSlotsCleared{};
  event.clear();
}
