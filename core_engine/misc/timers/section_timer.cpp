/*
 * Sums the time spent in a section within a window that opens with the first user and closes with
 * the last.
 */
#include "core_engine/misc/timers/section_timer.h"

SectionTimer::SectionTimer() : stopwatch(true) {}

void SectionTimer::acquire() {
  if (users == 0) chronometer = std::make_unique<Chronometer>(true);
  ++users;
}

void SectionTimer::release() {
  // An unbalanced release must not drive the count below 0.
  if (users <= 0) return;
  if (--users == 0) chronometer.reset();
}

void SectionTimer::end() {
  stopwatch.stop();
  accumulated += stopwatch.elapsed;
}

void SectionTimer::reset() {
  accumulated = 0;
  // A running chronometer keeps running, so window and sum restart together.
  if (chronometer) chronometer->reset();
}
