#include "core_engine/misc/timers/progress_event.h"

#include "core_engine/misc/timers/central_timer.h"

ProgressEvent::ProgressEvent(const char* timer_name, int32_t first, int32_t limit,
                             int32_t increment, int32_t interval)
    : from(first), to(limit), current(first), step(increment) {
  init(timer_name, interval);
}

ProgressEvent::ProgressEvent(const std::string& timer_name, int32_t first, int32_t limit,
                             int32_t increment, int32_t interval)
    : ProgressEvent(timer_name.c_str(), first, limit, increment, interval) {}

ProgressEvent::ProgressEvent(int32_t first, int32_t limit, int32_t increment, int32_t interval)
    : from(first), to(limit), current(first), step(increment) {
  init(nullptr, interval);
}

void ProgressEvent::init(const char* timer_name, int32_t interval) {
  timer_event.set_wait_time(0);
  timer_event.set_retrigger_interval(static_cast<uint32_t>(interval));
  timer_event.set_forced_events(true);
  timer_event.set_hook<ProgressEvent, &ProgressEvent::on_step>(this);
  if (timer_name) timer_event.set_central_timer(timer_name);
  if (CentralTimer* timer = timer_event.get_central_timer()) timer->adopt_event(this);
  timer_event.start();
}

ProgressEvent::~ProgressEvent() {
  if (alive_) *alive_ = false;
  if (CentralTimer* timer = timer_event.get_central_timer()) timer->release_event(this);
  // Listeners of a counter destroyed before its end still learn of it
  // (once: not again when one of them deletes it from `finished`).
  if (!finishing_) finished.emit();
  // A listener may be deleting the counter from inside one of these
  // signals: disconnecting explicitly frees their records.
  started.clear();
  event.clear();
  finished.clear();
}

void ProgressEvent::on_step() {
  bool alive = true;
  alive_ = &alive;
  if (current == from) {
    started.emit();
    if (!alive) return;
  }
  event.emit(current);
  if (!alive) return;
  alive_ = nullptr;

  // Wide arithmetic: a limit near the integer range must still end. A step
  // of 0 reports `from` once and ends.
  int64_t next = static_cast<int64_t>(current) + step;
  bool goes_on = step > 0 ? next <= to : (step < 0 && next >= to);
  if (goes_on) {
    current = static_cast<int32_t>(next);
    return;
  }
  timer_event.stop();
  finishing_ = true;
  alive_ = &alive;
  finished.emit();
  if (!alive) return;
  alive_ = nullptr;
  finished.clear();
  delete this;
}
