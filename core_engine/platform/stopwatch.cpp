/*
 * Measures time from ClockSource readings: start stores one, and the elapsed time is the
 * difference to a later one, never below 0.
 */
#include "core_engine/platform/stopwatch.h"

#include "core_engine/platform/clock_source.h"

namespace {
// A source set back by a test must not produce negative durations.
int64_t since(int64_t from, int64_t to) {
  return to > from ? to - from : 0;
}
}  // namespace

Stopwatch::Stopwatch(bool start_now) {
  if (start_now) start();
}

void Stopwatch::start() {
  running = true;
  start_time_ = ClockSource::microseconds();
}

void Stopwatch::stop() {
  running = false;
  stop_time_ = ClockSource::microseconds();
  // A second stop without a start in between measures again from the same start and overwrites
  // this.
  elapsed = since(start_time_, stop_time_);
}

int64_t Stopwatch::get_elapsed() const {
  if (running) return since(start_time_, ClockSource::microseconds());
  return elapsed;
}

int64_t Stopwatch::get_time_since_start() const {
  return since(start_time_, ClockSource::microseconds());
}
