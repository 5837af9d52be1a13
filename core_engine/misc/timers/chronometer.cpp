/*
 * Measures elapsed milliseconds on a CentralTimer's clock, leaving out pauses. One field, offset,
 * serves both states: while running it is the paused time to subtract, while paused it is the
 * elapsed time itself.
 */
#include "core_engine/misc/timers/chronometer.h"

#include "core_engine/misc/timers/central_timer.h"

Chronometer::Chronometer(bool run) : Chronometer(run, CentralTimer::get_instance(nullptr)) {}

Chronometer::Chronometer(bool run, const char* timer_name)
    : Chronometer(run, CentralTimer::get_instance(timer_name)) {}

Chronometer::Chronometer(bool run, CentralTimer* timer)
    : central_timer(timer ? timer : CentralTimer::get_instance(nullptr)), running(run) {
  base_time = static_cast<uint64_t>(base_now());
}

int64_t Chronometer::now() const {
  return central_timer ? static_cast<int64_t>(central_timer->current_time) : 0;
}

int64_t Chronometer::base_now() const {
  if (central_timer) return static_cast<int64_t>(central_timer->current_time);
  CentralTimer* fallback = CentralTimer::get_instance(nullptr);
  return fallback ? static_cast<int64_t>(fallback->current_time) : 0;
}

void Chronometer::start() {
  if (running) return;
  running = true;
  offset = (now() - static_cast<int64_t>(base_time)) - offset;
}

void Chronometer::pause() {
  if (!running) return;
  // The same subtraction converts either way, so it must run once per change of state. With
  // base_time 100, a pause at 150 stores 50, a start at 180 stores 80 - 50 = 30, and at 200
  // get_time gives 100 - 30 = 70.
  offset = (now() - static_cast<int64_t>(base_time)) - offset;
  running = false;
}

void Chronometer::stop() {
  pause();
  reset();
}

void Chronometer::reset() {
  base_time = static_cast<uint64_t>(base_now());
  offset = 0;
}

int64_t Chronometer::get_time() const {
  if (running) return (now() - static_cast<int64_t>(base_time)) - offset;
  return offset;
}
